// Every way the real program is asked to end, at every moment it can be in:
// it ends within the bound (the wait's step under way plus the notice being
// opened; notices still queued or held are not waited for) and posts.dat
// holds every change made before the request.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RawCheckerServer.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Where the program is when the exit is asked.
enum class Moment {
    IdleInTheWait,        // the pass is over, the wait runs
    CheckerNeverAnswers,  // inside a pass of 50 topics whose checker accepts and is silent
    CheckerDrips,         // inside a pass whose checker sends a byte a second
    CheckerRefuses,       // every request is refused
    BurstOfNotices,       // twelve topics grew: notices open one every 250 ms
    NoticesHeld,          // twelve topics grew while "Не беспокоить" holds the notices
    DeleteBoxOpen,        // the delete confirmation waits for an answer
    TopicDialogOpen,      // the topic-ID dialog is open
    RightAfterCheckNow,   // "Проверить сейчас" was just pressed
    AddingAsksTheTitle,   // "Новый пост..." waits for a title that never comes
    AddingAsksTheCount,  // "Новый пост..." has the title and waits for a count that never comes
    SavingToASilentKeyring,  // "Сохранить настройки" with a proxy user: the keyring takes the
                             // password and never answers
};

// How the exit is asked.
enum class Ask {
    Sigterm,
    SigtermTwice,
    Sighup,
    TrayExit,     // the tray menu's "Выход", clicked through the X server
    DisplayGone,  // the X server is killed
};

struct ExitCase {
    const char* name;
    Moment moment;
    Ask ask;
    std::chrono::milliseconds offset{0};  // for a burst: after the first save of posts.dat
    int runs = 1;
    bool clickNoticeAfterAsking = false;
};

constexpr int kBurstTopics = 12;
constexpr uint32_t kFirstTopic = 101;
constexpr int kStoredReplies = 5;
// Beyond the bound: room for a loaded machine and the sanitizer builds.
constexpr std::chrono::milliseconds kSlack = 6s;
// Where the first notice rests on the test X server's 1024 x 768 screen.
constexpr int kNoticeLeft = 761, kNoticeTop = 578;
// The topic the add command asks about; not in the list. Its requests would
// hold the window for 10 s each, beyond the bound.
constexpr uint32_t kAddedTopic = 999;
// The keyring's own limit in the program, far beyond the bound: an exit that
// waits for the keyring instead of giving it up cannot end in time.
constexpr const char* kKeyringWaitMs = "60000";
constexpr const char* kSilentKeyring = "org.vigilo.test.SilentSecrets";

int TopicsFor(Moment moment) {
    switch (moment) {
        case Moment::CheckerNeverAnswers:
            return 50;
        case Moment::BurstOfNotices:
        case Moment::NoticesHeld:
            return kBurstTopics;
        default:
            return 3;
    }
}

// What a pass must have finished before the exit may be asked, and whether
// an own reply is counted on the first row first (a change only the closing
// sequence writes).
bool CountsAnOwnReply(const ExitCase& c) {
    switch (c.moment) {
        case Moment::IdleInTheWait:
        case Moment::CheckerNeverAnswers:
        case Moment::CheckerDrips:
        case Moment::CheckerRefuses:
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds BoundFor(Moment moment) {
    // One step of the wait, and in a burst the notice being opened.
    return moment == Moment::BurstOfNotices ? 1000ms + 250ms : 1000ms;
}

bool TwelveChange(Moment moment) {
    return moment == Moment::BurstOfNotices || moment == Moment::NoticesHeld;
}

class ExitTrial {
public:
    explicit ExitTrial(const ExitCase& c) : case_(c) {
        WriteRecordingBrowser(runtime_.file("browser.sh"), runtime_.file("opened"));
    }

    // False, with nothing asserted, when the program could not reach the
    // test's X server: a rare fault of the test machine under load, seen with
    // every end-to-end test; the trial is then run again.
    bool Run() {
        const int topics = TopicsFor(case_.moment);
        Prepare(topics);
        if (case_.ask == Ask::TrayExit) x_.StartTray();
        Start();
        if (::testing::Test::HasFatalFailure()) return true;
        mainWindow_ = WaitForWindow("^Vigilo v.0.4$", 60s);
        if (mainWindow_.empty() && Log().find("could not connect to display") != std::string::npos)
            return false;
        EXPECT_FALSE(mainWindow_.empty()) << Log();
        if (mainWindow_.empty()) return true;
        RunFromTheWindow(topics);
        return true;
    }

private:
    void RunFromTheWindow(int topics) {
        ASSERT_NO_FATAL_FAILURE(BringToTheMoment(topics));

        const auto asked = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(AskForTheExit());
        if (case_.clickNoticeAfterAsking)
            x_.Run({"xdotool", "mousemove", std::to_string(kNoticeLeft + 130),
                    std::to_string(kNoticeTop + 74), "click", "1"});
        const std::optional<int> status = vigilo_->WaitExit(BoundFor(case_.moment) + kSlack + 20s);
        ASSERT_TRUE(status.has_value()) << "still running 20 s past the bound\n" << Log();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, BoundFor(case_.moment) + kSlack)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
            << Log();
        EXPECT_EQ(*status, case_.ask == Ask::DisplayGone ? 1 : 0) << Log();

        CheckTheList(topics);
    }

    uint32_t Topic(int i) const { return kFirstTopic + static_cast<uint32_t>(i); }

    void Prepare(int topics) {
        std::string posts;
        for (int i = 0; i < topics; ++i)
            posts +=
                Record("Topic " + std::to_string(i), 3, Topic(i), kStoredReplies, kStoredReplies);
        WriteFile(data_.file("posts.dat"), posts);
        before_ = posts;

        std::string address = checker_.url();
        if (case_.moment == Moment::CheckerRefuses)
            address = refusing_.url("/forums/post_test.php");
        SetupBytes setup;
        setup.checkerUrl = address;
        if (case_.moment == Moment::SavingToASilentKeyring) {
            // The password is in the file (as an older version wrote it), so
            // the start reads no keyring; a save hands it to the keyring.
            setup.proxyUser = "bob";
            setup.proxyPassword = "pw";
        }
        WriteFile(data_.file("setup.dat"), SetupFileBytes(setup));
        if (case_.moment == Moment::NoticesHeld) {
            // Quiet for the next twelve hours: an end more than a day ahead is refused.
            const std::time_t end = std::time(nullptr) + 12 * 3600;
            char iso[32];
            std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&end));
            WriteFile(data_.file("vigilo.ini"),
                      std::string("[notices]\ndo-not-disturb-until=") + iso + "\n");
        }

        const std::string same = std::to_string(kStoredReplies);
        const std::string grown = std::to_string(kStoredReplies + 1);
        for (int i = 0; i < topics; ++i) {
            switch (case_.moment) {
                case Moment::CheckerNeverAnswers:
                    checker_.answer(Topic(i), [](RawCheckerServer::Exchange& e) { e.pause(1h); });
                    break;
                case Moment::CheckerDrips:
                    checker_.answer(Topic(i), [same](RawCheckerServer::Exchange& e) {
                        const std::string reply =
                            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(same.size()) +
                            "\r\n\r\n" + same;
                        for (char byte : reply)
                            if (!e.send(std::string(1, byte)) || !e.pause(1s)) return;
                    });
                    break;
                case Moment::BurstOfNotices:
                case Moment::NoticesHeld:
                    checker_.answer(Topic(i), RawCheckerServer::Reply(200, grown));
                    break;
                default:
                    checker_.answer(Topic(i), RawCheckerServer::Reply(200, same));
                    break;
            }
        }
        // The add command's topic: its title, or its count, never comes.
        const bool titleHangs = case_.moment == Moment::AddingAsksTheTitle;
        checker_.answer(kAddedTopic, [titleHangs](RawCheckerServer::Exchange& e) {
            if (titleHangs || e.key != "name") {
                e.pause(1h);
                return;
            }
            const std::string title = "New topic";
            e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(title.size()) +
                   "\r\n\r\n" + title);
        });
    }

    void Start() {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_.path();
        how.ownHomes = true;
        how.browser = runtime_.file("browser.sh");
        how.environment = {{"LANG", "C.UTF-8"}};
        if (case_.moment == Moment::SavingToASilentKeyring) {
            bus_ = std::make_unique<PrivateSessionBus>();
            keyring_ = std::make_unique<SilentService>(*bus_, kSilentKeyring);
            ASSERT_TRUE(keyring_->ready());
            how.environment.merge(bus_->environment());
            // libsecret asks this name in place of the desktop's keyring.
            how.environment["SECRET_SERVICE_BUS_NAME"] = kSilentKeyring;
            how.environment["VIGILO_KEYRING_WAIT_MS"] = kKeyringWaitMs;
        }
        how.directory = data_.path();
        how.outputFile = runtime_.file("vigilo.log");
        vigilo_ = StartUnderX(x_, how);
    }

    void BringToTheMoment(int topics) {
        switch (case_.moment) {
            case Moment::IdleInTheWait:
                // The first pass asked every topic; its end and the wait follow at once.
                ASSERT_TRUE(
                    WaitFor([&] { return checker_.requestsFor(Topic(topics - 1)) > 0; }, 60s));
                std::this_thread::sleep_for(500ms);
                break;
            case Moment::CheckerNeverAnswers:
            case Moment::CheckerDrips:
                ASSERT_TRUE(WaitFor([&] { return checker_.requestsFor(Topic(0)) > 0; }, 60s));
                break;
            case Moment::CheckerRefuses:
                std::this_thread::sleep_for(1500ms);
                break;
            case Moment::BurstOfNotices: {
                // The pass saves at every change; the notices follow the pass.
                ASSERT_TRUE(WaitFor([&] { return Posts() != before_; }, 60s)) << Log();
                std::this_thread::sleep_for(case_.offset);
                break;
            }
            case Moment::NoticesHeld: {
                // The whole pass is saved, and not one notice opened.
                ASSERT_TRUE(WaitFor(
                    [&] {
                        const std::string posts = Posts();
                        return posts.size() == before_.size() &&
                               Get32(posts, (kBurstTopics - 1) * kRecord + 263) ==
                                   static_cast<uint32_t>(kStoredReplies + 1);
                    },
                    60s))
                    << Log();
                std::this_thread::sleep_for(500ms);
                EXPECT_EQ(x_.Run({"xdotool", "search", "--name", "^HintWnd$"}), "")
                    << "a notice opened while held";
                break;
            }
            case Moment::DeleteBoxOpen:
                SelectTheFirstRow();
                // The table, the settings grid, "Новый пост...", "Удалить пост".
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "space"});
                ASSERT_FALSE(WaitForWindow("^Запрос$", 30s).empty()) << "no confirmation box";
                break;
            case Moment::TopicDialogOpen:
                SelectTheFirstRow();
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "space"});
                ASSERT_FALSE(WaitForWindow("^Введите ид поста$", 30s).empty()) << "no dialog";
                break;
            case Moment::AddingAsksTheTitle:
            case Moment::AddingAsksTheCount: {
                SelectTheFirstRow();
                // Table, settings grid, then "Новый пост...".
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "space"});
                const std::string dialog = WaitForWindow("^Введите ид поста$", 30s);
                ASSERT_FALSE(dialog.empty()) << "no dialog";
                // The number, the first section, Ok.
                x_.Run({"xdotool", "windowfocus", "--sync", dialog});
                x_.Run({"xdotool", "type", "--delay", "20", std::to_string(kAddedTopic)});
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Down", "Tab", "Return"});
                const std::size_t asked = case_.moment == Moment::AddingAsksTheTitle ? 1 : 2;
                ASSERT_TRUE(
                    WaitFor([&] { return checker_.requestsFor(kAddedTopic) >= asked; }, 30s))
                    << "the add command did not ask\n"
                    << Log();
                break;
            }
            case Moment::SavingToASilentKeyring:
                SelectTheFirstRow();
                // Table, settings grid, the five buttons above, then
                // "Сохранить настройки".
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
                        "Tab", "space"});
                ASSERT_TRUE(WaitFor([&] { return keyring_->callsTaken() > 0; }, 30s))
                    << "the keyring was never asked\n"
                    << Log();
                break;
            case Moment::RightAfterCheckNow:
                ASSERT_TRUE(
                    WaitFor([&] { return checker_.requestsFor(Topic(topics - 1)) > 0; }, 60s));
                SelectTheFirstRow();
                // Table, settings grid, then "Новый пост...", "Удалить пост",
                // "Был свой ответ", "Сбросить свои", "Проверить сейчас".
                x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
                        "space"});
                break;
        }
        if (CountsAnOwnReply(case_)) {
            // "Был свой ответ" on the first row: the table, the settings grid,
            // then the third button.
            SelectTheFirstRow();
            x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "space"});
            // Let the program take the keys before the request overtakes them.
            std::this_thread::sleep_for(1s);
        }
    }

    // A click on the first row under the menu bar and the column captions
    // selects it and gives the table the focus.
    void SelectTheFirstRow() {
        const std::optional<XServer::WindowGeometry> window = x_.GeometryOf(mainWindow_);
        ASSERT_TRUE(window.has_value());
        x_.Run({"xdotool", "windowfocus", "--sync", mainWindow_});
        x_.Run({"xdotool", "mousemove", "--sync", std::to_string(window->left + 200),
                std::to_string(window->top + 50), "click", "1"});
    }

    void AskForTheExit() {
        switch (case_.ask) {
            case Ask::Sigterm:
                ASSERT_TRUE(vigilo_->Signal(SIGTERM));
                break;
            case Ask::SigtermTwice:
                ASSERT_TRUE(vigilo_->Signal(SIGTERM));
                std::this_thread::sleep_for(50ms);
                ASSERT_TRUE(vigilo_->Signal(SIGTERM));
                break;
            case Ask::Sighup:
                ASSERT_TRUE(vigilo_->Signal(SIGHUP));
                break;
            case Ask::TrayExit: {
                // The tray icon sits at the right end of trayer's panel; a right
                // click opens its menu, whose last item is "Выход".
                std::set<std::string> before = ProgramWindows();
                before.insert(mainWindow_);
                x_.Run({"xdotool", "mousemove", "--sync", "1012", "756", "click", "3"});
                ASSERT_FALSE(WaitForMenu(before).empty()) << "no tray menu\n" << Log();
                x_.Run({"xdotool", "key", "--delay", "50", "Up", "Return"});
                break;
            }
            case Ask::DisplayGone:
                x_.Kill();
                break;
        }
    }

    void CheckTheList(int topics) {
        const std::string posts = Posts();
        ASSERT_EQ(posts.size(), static_cast<std::size_t>(topics) * kRecord)
            << "the closing must leave the whole list";
        for (int i = 0; i < topics; ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const std::string record = posts.substr(static_cast<std::size_t>(i) * kRecord, kRecord);
            EXPECT_EQ(Get32(record, 259), Topic(i));
            const auto replies = static_cast<int32_t>(Get32(record, 263));
            if (TwelveChange(case_.moment)) {
                // Every change the pass found before the stop, and nothing else.
                ASSERT_TRUE(replies == kStoredReplies || replies == kStoredReplies + 1) << replies;
                EXPECT_EQ(record[538], replies == kStoredReplies + 1 ? 1 : 0);
                EXPECT_EQ(static_cast<int32_t>(Get32(record, 267)), kStoredReplies);
            } else {
                EXPECT_EQ(replies, kStoredReplies);
                EXPECT_EQ(record[538], 0);
            }
            const int expected = CountsAnOwnReply(case_) && i == 0 ? 1 : 0;
            EXPECT_EQ(static_cast<unsigned char>(record[539]), expected)
                << "the own reply counted before the exit";
        }
        if (TwelveChange(case_.moment)) {
            EXPECT_EQ(static_cast<int32_t>(Get32(posts, 263)), kStoredReplies + 1)
                << "the first change was saved before the exit was asked";
        }
        if (case_.moment == Moment::CheckerNeverAnswers) {
            for (int i = 1; i < topics; ++i)
                EXPECT_EQ(checker_.requestsFor(Topic(i)), 0u) << "asked after the stop: " << i;
        }
    }

    std::string WaitForWindow(const std::string& pattern, std::chrono::milliseconds limit) {
        return test::WaitForWindow(x_, pattern, limit, vigilo_.get(), 20ms);
    }

    std::set<std::string> ProgramWindows() const {
        std::istringstream found(
            x_.Run({"xdotool", "search", "--onlyvisible", "--classname", "^vigilo$"}));
        std::set<std::string> windows;
        for (std::string window; found >> window;) windows.insert(window);
        return windows;
    }

    // A window of the program that came after `before` and is no notice.
    std::string WaitForMenu(const std::set<std::string>& before) {
        std::string id;
        WaitFor(
            [&] {
                for (const std::string& window : ProgramWindows()) {
                    if (before.count(window)) continue;
                    const std::string name = x_.Run({"xdotool", "getwindowname", window});
                    if (name.rfind("HintWnd", 0) != 0) id = window;
                }
                return !id.empty();
            },
            20s);
        return id;
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::WaitFor(done, limit, vigilo_.get(), 20ms);
    }

    std::string Posts() const { return ReadFile(data_.file("posts.dat")).value_or(""); }
    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    const ExitCase& case_;
    XServer x_;
    TempDir runtime_;
    TempDir data_;
    RawCheckerServer checker_;
    RefusingPort refusing_;
    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<SilentService> keyring_;
    std::unique_ptr<ChildProcess> vigilo_;
    std::string mainWindow_;
    std::string before_;
};

class ExitEndToEnd : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitEndToEnd, EndsWithinTheBoundAndKeepsEveryChange) {
    for (int run = 0, retries = 0; run < GetParam().runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ExitTrial trial(GetParam());
        if (!trial.Run()) {
            ASSERT_LT(++retries, 3) << "the program never reached the test's X server";
            --run;
            continue;
        }
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ExitEndToEnd,
    ::testing::Values(
        ExitCase{"IdleInTheWait", Moment::IdleInTheWait, Ask::Sigterm},
        ExitCase{"IdleInTheWaitByTheTrayMenu", Moment::IdleInTheWait, Ask::TrayExit},
        ExitCase{"IdleInTheWaitBySighup", Moment::IdleInTheWait, Ask::Sighup},
        ExitCase{"CheckerNeverAnswers", Moment::CheckerNeverAnswers, Ask::Sigterm},
        ExitCase{"CheckerNeverAnswersByTheTrayMenu", Moment::CheckerNeverAnswers, Ask::TrayExit},
        ExitCase{"CheckerDrips", Moment::CheckerDrips, Ask::Sigterm},
        ExitCase{"CheckerRefuses", Moment::CheckerRefuses, Ask::Sigterm},
        ExitCase{"BurstAt200ms", Moment::BurstOfNotices, Ask::Sigterm, 200ms},
        ExitCase{"BurstAt700ms", Moment::BurstOfNotices, Ask::Sigterm, 700ms},
        ExitCase{"BurstAt1400ms", Moment::BurstOfNotices, Ask::Sigterm, 1400ms},
        ExitCase{"BurstWithANoticeClickedAfterTheExit", Moment::BurstOfNotices, Ask::Sigterm,
                 1500ms, 1, true},
        ExitCase{"TwelveNoticesHeld", Moment::NoticesHeld, Ask::Sigterm},
        ExitCase{"DeleteBoxOpen", Moment::DeleteBoxOpen, Ask::Sigterm},
        ExitCase{"TopicDialogOpen", Moment::TopicDialogOpen, Ask::Sigterm},
        ExitCase{"RightAfterCheckNow", Moment::RightAfterCheckNow, Ask::Sigterm},
        ExitCase{"AddingAsksTheTitle", Moment::AddingAsksTheTitle, Ask::Sigterm},
        ExitCase{"AddingAsksTheCount", Moment::AddingAsksTheCount, Ask::Sigterm},
        ExitCase{"SavingToAKeyringThatNeverAnswers", Moment::SavingToASilentKeyring, Ask::Sigterm},
        ExitCase{"TwoRequestsInARow", Moment::IdleInTheWait, Ask::SigtermTwice}),
    [](const auto& info) { return std::string(info.param.name); });

// Losing the display is an exit request like SIGTERM; repeated, since the
// moment the program notices varies from run to run.
INSTANTIATE_TEST_SUITE_P(
    DisplayGone, ExitEndToEnd,
    ::testing::Values(
        ExitCase{"WhileIdle", Moment::IdleInTheWait, Ask::DisplayGone, 0ms, 2},
        ExitCase{"InsideAPassThatNeverEnds", Moment::CheckerNeverAnswers, Ask::DisplayGone, 0ms, 1},
        ExitCase{"DuringABurst", Moment::BurstOfNotices, Ask::DisplayGone, 700ms, 3},
        ExitCase{"LateInABurst", Moment::BurstOfNotices, Ask::DisplayGone, 1500ms, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
