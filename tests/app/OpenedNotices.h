#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <set>
#include <vector>

#include "notices/hint_unit.h"

namespace vigilo::test {

// Counts the notice cards that opened while it lives, whatever closed since,
// with their texts in the order they showed.
class OpenedNotices : public QObject {
public:
    OpenedNotices() { qApp->installEventFilter(this); }
    ~OpenedNotices() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* wnd = qobject_cast<THintWnd*>(watched); wnd && seen.insert(wnd).second)
                texts.push_back(wnd->text);
        }
        return false;
    }
    std::set<QObject*> seen;
    std::vector<QString> texts;
};

}  // namespace vigilo::test
