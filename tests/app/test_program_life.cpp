// The program's life on its own, with a stand-in for the main window: every
// exit request closes the form once, from the event loop, never inside a
// modal box, a listener call or a nested loop; the loss of the display saves
// and leaves the widgets alone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "app/ProgramLife.h"
#include "checking/ListenerScreen.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "watch/PostsFile.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the main window: its closing sequence goes back to the life
// as FormCloseQuery and FormClose do, and its saves write posts.dat.
class FormStandIn : public ClosingForm, public ListenerScreen, public NoticeSink {
public:
    explicit FormStandIn(WatchState& state) : state_(state) {}

    void RefreshPostRow(SPostInfo&) override {}
    void SetRowImage(SPostInfo&, int) override {}
    void TakeNotices(std::vector<Notice>) override {}
    void UpdateTrayIcon() override {}
    void SetOutageLine(const QString&) override {}
    void SetCountdownText(const QString&) override {
        // Runs on the main thread while the listener waits for it.
        if (auto once = std::exchange(insideCountdown, nullptr)) once();
    }
    int SavePosts() override {
        ++saves;
        return vigilo::SavePosts(state_, ".");
    }
    void CloseForm() override {
        ++formClosings;
        if (life->exitRequested()) life->Close();
    }
    void AbandonRequests() override { ++abandons; }
    void LeaveWidgetsAlone() override { widgetsLeftAlone = true; }

    ProgramLife* life = nullptr;
    std::function<void()> insideCountdown;
    int saves = 0;
    int formClosings = 0;
    int abandons = 0;
    bool widgetsLeftAlone = false;

private:
    WatchState& state_;
};

class ProgramLifeTest : public ::testing::Test {
public:
    // Waits for the listener's next call into the main thread and runs `what` inside it.
    void InsideAListenerCall(std::function<void()> what) {
        bool ran = false;
        form_.insideCountdown = [&ran, what = std::move(what)] {
            what();
            ran = true;
        };
        ASSERT_TRUE(PumpUntil([&] { return ran; }));
    }

protected:
    void SetUp() override {
        EnsureQtApp<QApplication>();
        formerDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.path())));
        // A list whose one topic was deleted: every save of it writes
        // posts.dat, where the tests look for it, and the listener has
        // nothing to ask.
        state_.posts.append(std::make_unique<SPostInfo>());
        state_.posts.remove(state_.posts.at(0));
        ProgramLife::Environment environment;
        environment.timing.step = 20ms;
        environment.watchSignals = false;
        environment.watchDisplay = false;
        environment.onClosed = [this] { ++onClosedCalls_; };
        life_ = std::make_unique<ProgramLife>(form_, state_, form_, form_, std::move(environment));
        form_.life = life_.get();
        life_->Start();
    }
    void TearDown() override {
        life_.reset();
        QDir::setCurrent(formerDir_);
    }

    bool SavesSealed() {
        std::lock_guard lock(state_.watchLock);
        return state_.savesClosed;
    }

    TempDir dir_;
    QString formerDir_;
    WatchState state_;
    FormStandIn form_{state_};
    std::unique_ptr<ProgramLife> life_;
    int onClosedCalls_ = 0;
};

// Lets the event loop run for a while, as an open box or a nested loop would.
void RunEventsFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

struct ExitCase {
    const char* name;
    // Asks for the exit; returns how often the form was closed while the
    // request's surroundings (a box, a listener call, a nested loop) lasted.
    std::function<int(ProgramLifeTest&, ProgramLife&, FormStandIn&)> ask;
};

class ExitRequestTest : public ProgramLifeTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRequestTest, ClosesTheFormOnceAfterwardsStopsPollingAndSavesForTheLastTime) {
    ASSERT_TRUE(life_->listener()->running());
    // As in the program, the request comes from a handler of the main event loop.
    int closingsMeanwhile = -1;
    QEventLoop mainLoop;
    QTimer::singleShot(0, &mainLoop, [&] {
        closingsMeanwhile = GetParam().ask(*this, *life_, form_);
        mainLoop.quit();
    });
    mainLoop.exec();
    EXPECT_EQ(closingsMeanwhile, 0) << "the form closes only from the event loop itself";
    ASSERT_TRUE(PumpUntil([&] { return onClosedCalls_ > 0; }));
    // Whatever else was queued runs now and must find nothing to do.
    RunEventsFor(100ms);
    EXPECT_EQ(form_.formClosings, 1);
    EXPECT_EQ(form_.abandons, 1) << "the window's own waits are given up with the request";
    EXPECT_EQ(onClosedCalls_, 1);
    EXPECT_EQ(form_.saves, 1);
    EXPECT_EQ(life_->state(), ProgramLife::State::Closed);
    EXPECT_FALSE(life_->listener()->running());
    EXPECT_TRUE(SavesSealed());
    EXPECT_TRUE(ReadFile(dir_.file("posts.dat")).has_value());
    EXPECT_FALSE(form_.widgetsLeftAlone);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ExitRequestTest,
    ::testing::Values(ExitCase{"WhileIdle",
                               [](ProgramLifeTest&, ProgramLife& life, FormStandIn& form) {
                                   life.RequestExit();
                                   EXPECT_EQ(life.state(), ProgramLife::State::Closing);
                                   return form.formClosings;
                               }},
                      ExitCase{"Twice",
                               [](ProgramLifeTest&, ProgramLife& life, FormStandIn& form) {
                                   life.RequestExit();
                                   life.RequestExit();
                                   return form.formClosings;
                               }},
                      ExitCase{"WhileAModalBoxIsOpen",
                               [](ProgramLifeTest&, ProgramLife& life, FormStandIn& form) {
                                   QTimer::singleShot(0, &life, [&life] { life.RequestExit(); });
                                   // Answered with its escape button by the closing.
                                   QMessageBox box(QMessageBox::Information, "Vigilo", "box");
                                   box.exec();
                                   return form.formClosings;
                               }},
                      ExitCase{"InsideAListenerCall",
                               [](ProgramLifeTest& test, ProgramLife& life, FormStandIn& form) {
                                   int meanwhile = -1;
                                   test.InsideAListenerCall([&] {
                                       life.RequestExit();
                                       RunEventsFor(100ms);
                                       meanwhile = form.formClosings;
                                   });
                                   return meanwhile;
                               }},
                      ExitCase{"InsideANestedLoop",
                               [](ProgramLifeTest&, ProgramLife& life, FormStandIn& form) {
                                   QTimer::singleShot(0, &life, [&life] { life.RequestExit(); });
                                   RunEventsFor(100ms);
                                   return form.formClosings;
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramLifeTest, AnExitBeforeTheStartIsNotTaken) {
    life_.reset();
    form_.saves = 0;
    ProgramLife::Environment environment;
    environment.watchSignals = false;
    environment.watchDisplay = false;
    ProgramLife unstarted(form_, state_, form_, form_, std::move(environment));
    unstarted.RequestExit();
    RunEventsFor(50ms);
    EXPECT_EQ(unstarted.state(), ProgramLife::State::Built);
    EXPECT_EQ(form_.formClosings, 0);
    EXPECT_EQ(form_.saves, 0);
}

struct DisplayLossCase {
    const char* name;
    bool insideAListenerCall;
};

class DisplayLossTest : public ProgramLifeTest,
                        public ::testing::WithParamInterface<DisplayLossCase> {};

TEST_P(DisplayLossTest, SavesOnceSealsTheFilesAndLeavesTheWidgetsAlone) {
    if (GetParam().insideAListenerCall)
        // The listener waits for this very call: the close must not wait for it.
        InsideAListenerCall([this] { life_->CloseWithoutDisplay(); });
    else
        life_->CloseWithoutDisplay();
    EXPECT_TRUE(form_.widgetsLeftAlone);
    EXPECT_EQ(life_->state(), ProgramLife::State::Closed);
    EXPECT_EQ(form_.saves, 1);
    EXPECT_TRUE(SavesSealed());
    EXPECT_TRUE(ReadFile(dir_.file("posts.dat")).has_value());
    ASSERT_TRUE(PumpUntil([&] { return !life_->listener()->running(); }));

    // A second report, or an exit asked afterwards, changes nothing.
    life_->CloseWithoutDisplay();
    life_->RequestExit();
    RunEventsFor(50ms);
    EXPECT_EQ(form_.saves, 1);
    EXPECT_EQ(form_.formClosings, 0);
    EXPECT_EQ(onClosedCalls_, 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayLossTest,
                         ::testing::Values(DisplayLossCase{"WhileIdle", false},
                                           DisplayLossCase{"InsideAListenerCall", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
