#include "app/ProgramLife.h"

#include <QApplication>
#include <QSessionManager>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <mutex>

#include "app/DisplayLoss.h"
#include "platform/MainThreadCalls.h"
#include "platform/TerminationSignals.h"
#include "watch/WatchState.h"

namespace vigilo {

namespace {

// How soon a closing held back by a modal box or a listener call looks again.
constexpr std::chrono::milliseconds kCloseRetry{10};

// Sees the application's own events only for a Quit event, which a session
// manager sends to end the program; `onQuit` says whether it was taken.
class QuitEventFilter : public QObject {
public:
    QuitEventFilter(std::function<bool()> onQuit, QObject* parent)
        : QObject(parent), onQuit_(std::move(onQuit)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == qApp && event->type() == QEvent::Quit && onQuit_();
    }

private:
    std::function<bool()> onQuit_;
};

}  // namespace

ProgramLife::ProgramLife(ClosingForm& form, WatchState& state, ListenerScreen& screen,
                         NoticeSink& notices, Environment environment)
    : form_(form),
      watch_(state),
      screen_(screen),
      notices_(notices),
      environment_(std::move(environment)) {}

ProgramLife::~ProgramLife() {
    displayLoss_.reset();
    const State state = state_.load();
    if (state == State::Running || state == State::Closing) Finish();
}

void ProgramLife::Start() {
    if (state_.load() != State::Built) return;
    listener_ =
        std::make_unique<ListenerControl>(watch_, screen_, notices_, environment_.timing,
                                          environment_.restartDelay, environment_.conditions);
    listener_->Start();
    state_ = State::Running;

    if (environment_.watchSignals && environment_.earlySignals) {
        terminationSignals_ = std::move(environment_.earlySignals);
        terminationSignals_->setCallback([this](int) { RequestExit(); });
    } else if (environment_.watchSignals) {
        terminationSignals_ = std::make_shared<TerminationSignals>([this](int) { RequestExit(); });
    }
    // The session manager's quit comes as a Quit event to the application;
    // left to Qt it would only hide the window, which refuses to close. Once
    // closed, the quit that ends the event loop goes on to Qt.
    qApp->installEventFilter(new QuitEventFilter(
        [this] {
            if (state() == State::Closed) return false;
            RequestExit();
            return true;
        },
        this));
    // The session is being saved: commit the list now, in case no quit follows.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        if (state() != State::Closed) form_.SavePosts();
    });
    // A lost display ends the program as "Выход" would, without the display.
    if (environment_.watchDisplay)
        displayLoss_ = std::make_unique<DisplayLossGuard>([this] { CloseWithoutDisplay(); });
}

void ProgramLife::RequestExit() {
    State expected = State::Running;
    if (!state_.compare_exchange_strong(expected, State::Closing)) return;
    // Polling ends at once: the request under way is abandoned now, while the
    // closing itself may have to wait for a box or a burst of notices.
    listener_->RequestStop();
    form_.AbandonRequests();
    emit exitAsked();
    QTimer::singleShot(0, this, &ProgramLife::CloseWhenSafe);
}

int ProgramLife::signalDescriptor() const {
    return terminationSignals_ ? terminationSignals_->descriptor() : -1;
}

void ProgramLife::TakeSignals() {
    if (terminationSignals_) terminationSignals_->Drain();
}

void ProgramLife::CloseWhenSafe() {
    if (state() != State::Closing) return;
    // A modal box or the dialog runs its own event loop inside a handler:
    // answer it with its escape button, and let that handler finish first.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    const bool nested = QApplication::activeModalWidget() || InsideMainThreadCall() ||
                        QThread::currentThread()->loopLevel() > 1;
    if (nested) {
        QTimer::singleShot(kCloseRetry, this, &ProgramLife::CloseWhenSafe);
        return;
    }
    form_.CloseForm();
}

void ProgramLife::Close() {
    if (state() != State::Closing) return;
    Finish();
    {
        std::lock_guard lock(watch_.watchLock);
        watch_.posts.clear();
    }
    if (environment_.onClosed) environment_.onClosed();
}

void ProgramLife::Finish() {
    state_ = State::Closed;
    // The signal handlers stay, and give way to "ignore" when this goes: a
    // second SIGTERM must not kill the end under way.
    if (terminationSignals_) terminationSignals_->IgnoreFromNowOn();
    if (listener_) listener_->StopAndWait();
    SaveForTheLastTime();
}

void ProgramLife::CloseWithoutDisplay() {
    form_.LeaveWidgetsAlone();
    if (state() == State::Built) return;
    {
        std::lock_guard lock(watch_.watchLock);
        if (watch_.savesClosed) return;  // the closing sequence has saved already
    }
    state_ = State::Closed;
    if (listener_) {
        listener_->RequestStop();
        // A listener waiting for a call this thread is inside cannot end; what
        // it recorded is in the list already.
        if (IsMainThread() && !InsideMainThreadCall()) listener_->StopAndWait();
    }
    SaveForTheLastTime();
}

void ProgramLife::SaveForTheLastTime() {
    form_.SavePosts();
    // Whatever runs after this (a click on a notice, a command delivered with
    // "Выход") must not replace the files with a list being taken apart.
    std::lock_guard lock(watch_.watchLock);
    watch_.savesClosed = true;
}

}  // namespace vigilo
