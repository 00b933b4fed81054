#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>

#include "notices/NoticeDisplay.h"
#include "notices/NoticeHost.h"
#include "notices/SlotGrid.h"

namespace vigilo {

class THintWnd;

// The cards: opens the pop-up notices on a grid of slots and destroys each
// one after it has closed itself. User-interface thread only.
class CHintManager : public NoticeDisplay {
public:
    // screen gives the primary screen's full geometry (see PrimaryScreenGeometry).
    // Create the manager after the QApplication and destroy it before.
    CHintManager(NoticeHost& host, std::function<QRect()> screen);
    // Destroys the notices still open, so none outlives the application.
    ~CHintManager();
    CHintManager(const CHintManager&) = delete;
    CHintManager& operator=(const CHintManager&) = delete;

    // Opens one notice at the next slot, painted before this returns.
    // url is Windows-1251, empty for a notice that is not clickable.
    void AddHint(std::string url, QString text, PostRef post, bool clickable, int kind);
    // Opens the summary of held notices in the first slot: it stands for
    // them all, so it goes where the first of them would have gone.
    void AddSummary(QString text);
    // Called by a notice from its own handler once it has closed: the next
    // notice goes to the first slot again, and wnd leaves hint_list now and is
    // destroyed when control is back in the event loop.
    void RemoveHint(THintWnd* wnd);

    // The display's side: a notice as a card, the summary in the first slot;
    // one column of slots is what a release opens one by one.
    void Open(Notice notice) override;
    int ReleaseLimit() const override { return columnLength(); }

    // The open notices, oldest first.
    const std::vector<THintWnd*>& hint_list() const { return hints_; }
    // The slot of the next notice: left and starting top.
    QPoint next() const { return grid_.next(); }
    // How many notices one column of slots holds on the screen now.
    int columnLength() const { return grid_.columnLength(); }

    // The primary screen's full geometry, its place on the desktop included
    // (not the work area); empty without a screen.
    static QRect PrimaryScreenGeometry();
    // The full geometry of the screen the preference `choice` gives now
    // (ChooseNoticeScreen over the desktop's screens and the pointer).
    static QRect ChosenScreenGeometry(const std::string& choice);

private:
    NoticeHost& host_;
    SlotGrid grid_;
    std::vector<THintWnd*> hints_;
    // Closed notices whose deferred destruction may still be pending.
    std::vector<QPointer<THintWnd>> closing_;
};

}  // namespace vigilo
