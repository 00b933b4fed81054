#pragma once

#include <array>
#include <string>
#include <vector>

#include <QImage>

#include "notices/NoticeHost.h"
#include "watch/WatchState.h"

namespace vigilo::test {

// Stands in for the main window: does what the main window does to the watch
// list, and records every call in order.
class RecordingHost : public NoticeHost {
public:
    // The row image of a topic's table row is kept under this item role.
    static constexpr int kRowImageRole = Qt::UserRole;

    explicit RecordingHost(WatchState& state);

    void MarkSeen(PostRef post) override;
    void UpdateTrayIcon() override;
    int SavePosts() override;
    void OpenPage(const std::string& url) override;
    const QImage& NoticeBackground(int kind) override;
    void BringForward() override;

    std::vector<std::string> calls;
    int saveResult = 0;

private:
    // A caller holding watchLock would deadlock the real main window; record it.
    bool lockFree(const char* who);

    WatchState& state_;
    std::array<QImage, 4> pictures_;  // the three kinds and the summary
};

}  // namespace vigilo::test
