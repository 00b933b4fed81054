#include "notices/hint_manager_unit.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "notices/NoticeScreen.h"
#include "notices/hint_unit.h"

namespace vigilo {

CHintManager::CHintManager(NoticeHost& host, std::function<QRect()> screen)
    : host_(host), grid_(std::move(screen)) {}

CHintManager::~CHintManager() {
    for (THintWnd* wnd : hints_) delete wnd;
    for (const QPointer<THintWnd>& wnd : closing_) delete wnd.data();
}

namespace {

constexpr int kExposeWaitMs = 200;

// repaint() draws nothing until the window system has exposed a newly shown
// window, and the caller blocks the event loop right after AddHint. So let the
// window system's events in now; timer ticks, user input and socket
// notifiers (an exit request among them) stay queued for the event loop.
void drawNow(THintWnd& wnd) {
    const QDeadlineTimer deadline(kExposeWaitMs);
    const QWindow* window = wnd.windowHandle();
    while (window && !window->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers |
                                        QEventLoop::X11ExcludeTimers);
        if (!window->isExposed()) QThread::usleep(500);
    }
    wnd.repaint();
}

}  // namespace

void CHintManager::AddHint(std::string url, QString text, PostRef post, bool clickable, int kind) {
    // The first notice on an empty desktop asks anew where the grid lies:
    // the chosen screen may have changed, or the pointer moved, since.
    if (hints_.empty()) grid_.Restart();
    auto wnd = std::make_unique<THintWnd>(*this, host_);
    wnd->ShowNotice(grid_.next(), std::move(url), std::move(text), post, clickable, kind);
    drawNow(*wnd);
    grid_.Advance();
    hints_.push_back(wnd.get());
    wnd.release();
}

void CHintManager::AddSummary(QString text) {
    grid_.Restart();
    AddHint(std::string(), std::move(text), PostRef{}, false, ekHeldSummary);
}

void CHintManager::Open(Notice notice) {
    if (notice.kind == ekHeldSummary)
        AddSummary(std::move(notice.text));
    else
        AddHint(std::move(notice.url), std::move(notice.text), notice.post, notice.clickable,
                notice.kind);
}

void CHintManager::RemoveHint(THintWnd* wnd) {
    grid_.Restart();
    hints_.erase(std::remove(hints_.begin(), hints_.end(), wnd), hints_.end());
    if (!wnd) return;
    std::erase_if(closing_, [](const QPointer<THintWnd>& w) { return w.isNull(); });
    closing_.emplace_back(wnd);
    // The window is still inside its own handler: free it from the event loop.
    wnd->deleteLater();
}

QRect CHintManager::PrimaryScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QRect CHintManager::ChosenScreenGeometry(const std::string& choice) {
    std::vector<ScreenPlace> places;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        places.push_back({screen->name().toStdString(), screen->geometry(), screen == primary});
    return ChooseNoticeScreen(choice, places, QCursor::pos());
}

}  // namespace vigilo
