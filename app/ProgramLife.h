#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

#include "checking/ListenerControl.h"
#include "watch/WatchListKeeper.h"

namespace vigilo {

class DisplayLossGuard;
class ListenerScreen;
class TerminationSignals;
struct WatchState;

// What the program's life needs of the main window.
class ClosingForm : public virtual WatchListKeeper {
public:
    // Runs the form's own closing sequence (close, FormCloseQuery,
    // FormClose), which comes back to ProgramLife::Close.
    virtual void CloseForm() = 0;
    // Gives up the waits of the window's own (the add command's requests, the
    // keyring), which then end as if cancelled.
    virtual void AbandonRequests() = 0;
    // The display is gone: from now on no call may touch a widget. Any thread.
    virtual void LeaveWidgetsAlone() = 0;
};

// The program's life from start to end: starts the listener and listens for
// every way an exit is asked ("Выход" in either menu, SIGTERM, SIGINT,
// SIGHUP, the session manager's quit and its save, the loss of the display,
// an exit() while running), waits for a moment when closing is safe, stops
// the listener, makes the last save and seals the files. Made on the
// user-interface thread; its members run there unless they say otherwise.
class ProgramLife : public QObject {
    Q_OBJECT

public:
    enum class State {
        Built,    // nothing runs yet
        Running,  // the listener polls
        Closing,  // an exit was asked: polling has stopped, the form closes soon
        Closed,   // the last save is made; nothing writes the data files again
    };

    struct Environment {
        ListenerTiming timing{};
        std::chrono::milliseconds restartDelay = ListenerControl::kRestartDelay;
        // The machine's sleep and network, as the listener sees them.
        PassConditions conditions{};
        bool watchSignals = true;  // SIGTERM, SIGINT and SIGHUP end the program
        // The signals' watch made before the program (whose tray may wait on
        // the session bus for long): Start takes it over, with what came.
        std::shared_ptr<TerminationSignals> earlySignals;
        // The display's loss and an exit() end the program after a save.
        bool watchDisplay = true;
        std::function<void()> onClosed;  // after the closing sequence: end the event loop
    };

    ProgramLife(ClosingForm& form, WatchState& state, ListenerScreen& screen, NoticeSink& notices,
                Environment environment);
    // An end that skipped "Выход" (an error that ended the event loop) still
    // stops the listener and keeps the watch list.
    ~ProgramLife() override;
    ProgramLife(const ProgramLife&) = delete;
    ProgramLife& operator=(const ProgramLife&) = delete;

    // Starts the listener and begins to take exit requests.
    void Start();
    // Every way an exit is asked ends here: polling stops at once, and the
    // closing sequence runs soon after from the event loop itself, never
    // inside a modal box, a nested loop or a call the listener waits for.
    // A second request does nothing.
    void RequestExit();
    // The form's FormClose: stops the listener, saves for the last time,
    // empties the list, and tells onClosed.
    void Close();
    // The display connection is gone and the process is about to end: stop
    // the listener, save, and leave the widgets alone. Any thread; once.
    void CloseWithoutDisplay();

    State state() const { return state_.load(); }
    // Whether the form may close now rather than go into the tray.
    bool exitRequested() const { return state() == State::Closing || state() == State::Closed; }
    ListenerControl* listener() { return listener_.get(); }
    // Readable while a termination signal waits to be taken (-1: signals are
    // not watched); TakeSignals takes them. For a wait that blocks the
    // user-interface thread, so that an exit asked meanwhile is not held up.
    int signalDescriptor() const;
    void TakeSignals();

signals:
    // An exit was asked: what waits to be shown need not be shown any more.
    void exitAsked();

private:
    // Closes the form once nothing nested is under way; tries again later
    // otherwise, answering an open modal box with its escape button.
    void CloseWhenSafe();
    // Stops the listener and saves for the last time; after it no save
    // writes either file again.
    void Finish();
    void SaveForTheLastTime();

    ClosingForm& form_;
    WatchState& watch_;
    ListenerScreen& screen_;
    NoticeSink& notices_;
    Environment environment_;
    std::atomic<State> state_{State::Built};
    std::unique_ptr<ListenerControl> listener_;
    std::shared_ptr<TerminationSignals> terminationSignals_;
    std::unique_ptr<DisplayLossGuard> displayLoss_;
};

}  // namespace vigilo
