#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QTreeWidgetItem>

#include "notices/hint_manager_unit.h"
#include "notices/hint_unit.h"
#include "tests/notices/RecordingHost.h"
#include "watch/WatchState.h"

namespace vigilo::test {

// A watch list, a recording main window and a manager on a 1024 x 768 screen.
class NoticeFixture : public ::testing::Test {
protected:
    void TearDown() override { returnToEventLoop(); }

    // What the event loop does with deferred deletions when control is back.
    static void returnToEventLoop() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A listed topic with an unseen change, its row showing image 1.
    PostRef addTopic(uint32_t id) {
        auto record = std::make_unique<SPostInfo>();
        record->id = id;
        record->isNew = 1;
        rows_.push_back(std::make_unique<QTreeWidgetItem>());
        rows_.back()->setData(0, RecordingHost::kRowImageRole, 1);
        record->item = rows_.back().get();
        std::lock_guard lock(state.watchLock);
        return post_list::refTo(state.posts.append(std::move(record)));
    }

    THintWnd* open(int kind, bool clickable, std::string url = {}, PostRef post = {},
                   QString text = QStringLiteral("notice")) {
        manager.AddHint(std::move(url), std::move(text), post, clickable, kind);
        return manager.hint_list().back();
    }

    static int rowImage(const SPostInfo* record) {
        return record->item->data(0, RecordingHost::kRowImageRole).toInt();
    }

    WatchState state;
    RecordingHost host{state};
    QRect screen{0, 0, 1024, 768};
    CHintManager manager{host, [this] { return screen; }};

private:
    std::vector<std::unique_ptr<QTreeWidgetItem>> rows_;
};

}  // namespace vigilo::test
