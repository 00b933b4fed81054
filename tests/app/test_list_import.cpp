// "Экспорт списка..." and "Импорт списка...": the window against a real
// checker on 127.0.0.1, with real files in temporary folders; and the
// command-line forms run as the real binary with no display at all.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ListImport.h"
#include "platform/SingleInstance.h"
#include "tests/app/AppFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "watch/FieldText.h"
#include "watch/PostsFile.h"
#include "watch/TopicListFile.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Longer than any wait of these tests: a request that ends meanwhile was
// ended by the import's cancel, never by the checker.
constexpr auto kHang = 60s;

// What posts.dat of a folder holds, as the program reads it.
std::vector<ListedTopic> SavedTopics(const std::string& dir) {
    post_list posts;
    if (LoadPosts(posts, dir) != 0) return {};
    return ListedTopics(posts);
}

std::vector<uint32_t> Ids(const std::vector<ListedTopic>& topics) {
    std::vector<uint32_t> ids;
    for (const ListedTopic& topic : topics) ids.push_back(topic.id);
    return ids;
}

// The command-line binary with no display and no session bus: Qt's GUI
// platform could not start here, so a run that ends well never needed it.
struct CommandRun {
    std::optional<int> status;
    std::string out;
    std::string err;
};
CommandRun RunVigilo(const std::string& folder, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit = 30s) {
    TempDir logs;
    ChildProcess::Options options;
    options.argv = {VIGILO_BINARY};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.directory = folder;
    options.environment = {{"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"QT_QPA_PLATFORM", ""},
                           {"DBUS_SESSION_BUS_ADDRESS", ""},
                           {"XDG_SESSION_TYPE", ""}};
    options.outputFile = logs.file("out");
    options.errorFile = logs.file("err");
    ChildProcess child(options);
    CommandRun run;
    // The test's own event loop keeps serving while the child runs (a running
    // instance in this process answers it).
    PumpUntil([&] { return (run.status = child.WaitExit(0ms)).has_value(); }, limit);
    run.out = ReadFile(logs.file("out")).value_or("");
    run.err = ReadFile(logs.file("err")).value_or("");
    return run;
}

// The modal windows of an import: its progress dialog, modal to the window,
// is left open (it may also come and go before a look finds it), the report
// box is closed.
ModalAnswers::Step ProgressOrReport() {
    return [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    };
}

class ListImportTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteSetup(Setup());
        WritePosts({{kNotebook, 16, 101, 75, 75, "", 45365.5, 0, 0}});
        SetTopic(101, {kNotebook, "75"});
        SetTopic(102, {kBaikal, "31"});
        SetTopic(103, {kBicycle, "9"});
        StartWindow();
        ASSERT_EQ(ListView1()->topLevelItemCount(), 1);
        QObject::connect(window_, &TmainWnd::listImported,
                         [this](const QString& report) { report_ = report; });
    }
    std::string ListFile(const std::string& text, const std::string& name = "list.txt") {
        const std::string path = lists_.file(name);
        WriteFile(path, text);
        return path;
    }
    bool WaitForReport(std::chrono::milliseconds limit = 20s) {
        return PumpUntil([this] { return !report_.isEmpty(); }, limit);
    }
    // The requests the import sent for one topic.
    std::size_t RequestsFor(uint32_t id) const {
        std::size_t n = 0;
        const std::string topic = "=" + std::to_string(id) + "&";
        for (const RecordedRequest& request : WindowRequests())
            n += request.query.find(topic) != std::string::npos;
        return n;
    }
    QPushButton* CancelButton() const {
        QProgressDialog* progress = window_->importProgress();
        return progress ? progress->findChild<QPushButton*>() : nullptr;
    }

    TempDir lists_;
    QString report_;
};

TEST_F(ListImportTest, AddsTheKnownTopicsSkipsTheRestAndSavesThem) {
    const std::string path = ListFile(
        "vigilo-list 1\n"
        "102\t19\ts1\tBaikal from another machine\n"  // added: the checker's title wins
        "101\t16\t\tNotebook\n"                       // listed already: nothing asked
        "104\t3\t\tGone\n"                            // the checker does not know it
        "10x\t3\t\tBad\n"                             // line 5: malformed
        "103\t6\t\t\n"                                // added
        "102\t19\t\tTwice\n"                          // twice in the file, added before
        "104\t3\t\tGone again\n");                    // twice, not added before: asked again
    ModalAnswers answers({ProgressOrReport(), ProgressOrReport()});
    window_->ImportList(QString::fromStdString(path));
    ASSERT_TRUE(WaitForReport());
    EXPECT_TRUE(report_.startsWith(QStringLiteral("Добавлено: 2, пропущено: 5, не удалось: 0.")))
        << report_.toStdString();
    // In the window's language, in order.
    EXPECT_EQ(report_.section(QLatin1Char('\n'), 1),
              QStringLiteral("строка 5: номер темы \"10x\" не число от 1 до 2147483647\n"
                             "тема 101: уже в списке\n"
                             "тема 104: скрипт-чекер её не знает\n"
                             "тема 102: уже в списке\n"
                             "тема 104: скрипт-чекер её не знает"));
    // The report's box, after the progress dialog when that lasted long enough to be seen.
    ASSERT_FALSE(answers.seen().empty());
    EXPECT_TRUE(answers.seen().back().messageBox);
    EXPECT_EQ(answers.seen().back().text, report_);
    EXPECT_EQ(answers.seen().back().caption, QStringLiteral("Информация"));
    EXPECT_EQ(answers.unanswered(), 0);

    // Title and count, as the add command asks; nothing for the listed topic
    // or the second 102.
    EXPECT_EQ(RequestsFor(101), 0u);
    EXPECT_EQ(RequestsFor(102), 2u);
    EXPECT_EQ(RequestsFor(103), 2u);
    EXPECT_EQ(RequestsFor(104), 2u) << "an empty title ends the questions, once for each line";
    EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
    const std::vector<ListedTopic> saved = SavedTopics(dir_->path());
    ASSERT_EQ(Ids(saved), (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_EQ(saved[1], (ListedTopic{102, 19, "s1", "Байкал"}));
    post_list posts;
    ASSERT_EQ(LoadPosts(posts, dir_->path()), 0);
    EXPECT_EQ(posts.at(1)->replies, 31);
    EXPECT_EQ(window_->importJob(), nullptr);
}

// Refused whole: no question to the checker, no row, no byte of posts.dat.
TEST_F(ListImportTest, AFileThatIsNoListChangesNothing) {
    const std::string before = PostsFile().value_or("");
    for (const std::string& text : {std::string(), std::string("101\t16\t\tx\n"),
                                    std::string("vigilo-list 2\n102\t1\t\tx\n"), before}) {
        ModalAnswers answers({ModalAnswers::Press(QMessageBox::Ok)});
        window_->ImportList(QString::fromStdString(ListFile(text)));
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].caption, QStringLiteral("Ошибка"));
        const QString& told = answers.seen()[0].text;
        EXPECT_TRUE(told.contains(QStringLiteral("не принят: это не список Vigilo")) ||
                    told.contains(QStringLiteral("не принят: список Vigilo версии \"2\"")))
            << told.toStdString();
        EXPECT_EQ(window_->importJob(), nullptr);
    }
    EXPECT_TRUE(WindowRequests().empty());
    EXPECT_EQ(ListView1()->topLevelItemCount(), 1);
    EXPECT_EQ(PostsFile().value_or(""), before);
}

TEST_F(ListImportTest, CancelEndsAHangingRequestAtOnceAndKeepsWhatCame) {
    SetTopic(102, {kBaikal, "31", 200, 200, 0ms, kHang});
    // A malformed line is skipped, and no topic that was not tried.
    const std::string path =
        ListFile("vigilo-list 1\n103\t6\t\t\nbad line\n102\t19\t\t\n105\t1\t\t\n");
    ModalAnswers answers({ProgressOrReport(), ProgressOrReport()});
    window_->ImportList(QString::fromStdString(path));
    ASSERT_NE(window_->importProgress(), nullptr);
    EXPECT_TRUE(window_->importProgress()->isVisible());
    // 103 is listed and saved; the question about 102 hangs.
    ASSERT_TRUE(PumpUntil([&] {
        return Ids(SavedTopics(dir_->path())) == std::vector<uint32_t>{101, 103};
    }));
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(102) == 1; }));
    ASSERT_NE(CancelButton(), nullptr);
    CancelButton()->click();
    // Well before the add client's own limit (10 s), and far before the checker's answer.
    ASSERT_TRUE(WaitForReport(kAddRequestTimeout / 2)) << "the cancel did not end the request";
    EXPECT_EQ(report_.section(QLatin1Char('\n'), 0, 1),
              QStringLiteral("Добавлено: 1, пропущено: 1, не удалось: 0.\n"
                             "Импорт прерван, не проверено: 2."));
    EXPECT_EQ(RequestsFor(105), 0u);
    EXPECT_EQ(ListView1()->topLevelItemCount(), 2);
    EXPECT_EQ(Ids(SavedTopics(dir_->path())), (std::vector<uint32_t>{101, 103}));
}

TEST_F(ListImportTest, AnExitEndsAHangingImportAndKeepsWhatCame) {
    SetTopic(102, {kBaikal, "31", 200, 200, 0ms, kHang});
    ModalAnswers answers({ProgressOrReport(), ProgressOrReport()});
    window_->ImportList(
        QString::fromStdString(ListFile("vigilo-list 1\n103\t6\t\t\n102\t19\t\t\n")));
    ASSERT_TRUE(PumpUntil([&] {
        return Ids(SavedTopics(dir_->path())) == std::vector<uint32_t>{101, 103};
    }));
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(102) == 1; }));
    life_->RequestExit();
    ASSERT_TRUE(PumpUntil([&] { return closed_; }, kAddRequestTimeout / 2))
        << "the exit waited for the checker";
    EXPECT_EQ(window_->importJob(), nullptr);
    // No box held up the way out.
    for (const ModalAnswers::Seen& seen : answers.seen()) EXPECT_FALSE(seen.messageBox);
    EXPECT_EQ(answers.unanswered(), 0);
    EXPECT_EQ(Ids(SavedTopics(dir_->path())), (std::vector<uint32_t>{101, 103}));
}

// The checker answered about 103, but the window has not taken the answer
// yet (the event loop has not run since) when the closing sequence comes:
// 103 is listed and in the closing save all the same.
TEST_F(ListImportTest, AnExitListsWhatTheCheckerAnsweredBeforeIt) {
    SetTopic(102, {kBaikal, "31", 200, 200, 0ms, kHang});
    ModalAnswers answers({ProgressOrReport(), ProgressOrReport()});
    window_->ImportList(
        QString::fromStdString(ListFile("vigilo-list 1\n103\t6\t\t\n102\t19\t\t\n")));
    // Waiting without the event loop: the answers about 103 wait for the window.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (RequestsFor(102) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(RequestsFor(102), 1u);
    ASSERT_EQ(ListView1()->topLevelItemCount(), 1) << "the answer about 103 was taken already";
    // The exit's closing comes first, as its timer may before the window's
    // queued calls.
    life_->RequestExit();
    window_->CloseForm();
    ASSERT_TRUE(PumpUntil([&] { return closed_; }, kAddRequestTimeout / 2));
    EXPECT_EQ(Ids(SavedTopics(dir_->path())), (std::vector<uint32_t>{101, 103}));
    for (const ModalAnswers::Seen& seen : answers.seen()) EXPECT_FALSE(seen.messageBox);
}

// Export here, import with the command line into a second data folder, and
// back: both folders hold the same topics.
TEST_F(ListImportTest, ARoundTripBetweenTwoDataFoldersKeepsTheTopics) {
    SetTopic(2207, {kBaikal, "31"});
    ModalAnswers answers({ProgressOrReport(), ProgressOrReport()});
    window_->ImportList(QString::fromStdString(ListFile("vigilo-list 1\n2207\t19\ta7f3\t\n")));
    ASSERT_TRUE(WaitForReport());
    const std::string exported = lists_.file("exported.txt");
    ASSERT_TRUE(window_->ExportList(QString::fromStdString(exported)));
    const std::vector<ListedTopic> here = SavedTopics(dir_->path());
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(ReadFile(exported), std::optional<std::string>(WriteTopicList(here)));

    TempDir other;
    WriteFile(other.file("setup.dat"), SetupFileBytes(Setup()));
    const CommandRun imported = RunVigilo(other.path(), {"--import", exported});
    ASSERT_EQ(imported.status, std::optional<int>(0)) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(imported.out, "added 2, skipped 0, failed 0\n");
    EXPECT_EQ(SavedTopics(other.path()), here);

    const CommandRun back = RunVigilo(other.path(), {"--export", lists_.file("back.txt")});
    ASSERT_EQ(back.status, std::optional<int>(0)) << back.err;
    EXPECT_EQ(ReadFile(lists_.file("back.txt")), ReadFile(exported));
    // A second import of the same file adds nothing.
    const CommandRun again = RunVigilo(other.path(), {"--import", exported});
    EXPECT_EQ(again.status, std::optional<int>(0));
    EXPECT_EQ(again.out,
              "topic 101: in the list already\ntopic 2207: in the list already\n"
              "added 0, skipped 2, failed 0\n");
    EXPECT_EQ(SavedTopics(other.path()), here);
}

// The command line in a folder of its own: malformed lines and unknown
// topics reported, refusals in one line on stderr with status 1.
TEST_F(ListImportTest, TheCommandLineReportsAndRefusesInOneLine) {
    TempDir other;
    WriteFile(other.file("setup.dat"), SetupFileBytes(Setup()));
    const std::string path = ListFile(
        "\xEF\xBB\xBFvigilo-list 1\r\n102\t19\t\t\r\nbad\r\n104\t3\t\t\r\n103\t6\t\tx\r\n");
    const CommandRun run = RunVigilo(other.path(), {"--import", path});
    ASSERT_EQ(run.status, std::optional<int>(0)) << run.err;
    EXPECT_EQ(run.out,
              "line 3: 4 tab-separated fields expected, 1 found\n"
              "topic 104: the checker does not know it\n"
              "added 2, skipped 2, failed 0\n");
    EXPECT_EQ(Ids(SavedTopics(other.path())), (std::vector<uint32_t>{102, 103}));

    const std::string before = ReadFile(other.file("posts.dat")).value_or("");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refusals[] = {
        {{"--import", ListFile("not a list\n", "other.txt")}, "not a Vigilo list"},
        {{"--import", lists_.file("missing.txt")}, "cannot be read"},
        {{"--export", other.file("no-such-folder/list.txt")}, "cannot write"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.args[0] + " " + refusal.args[1]);
        const CommandRun refused = RunVigilo(other.path(), refusal.args);
        EXPECT_EQ(refused.status, std::optional<int>(1));
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("vigilo: ", 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find(refusal.error), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
    EXPECT_EQ(ReadFile(other.file("posts.dat")).value_or(""), before);
    // A folder without setup.dat has no checker to ask.
    TempDir bare;
    const CommandRun noSetup = RunVigilo(bare.path(), {"--import", path});
    EXPECT_EQ(noSetup.status, std::optional<int>(1));
    EXPECT_NE(noSetup.err.find("setup.dat"), std::string::npos) << noSetup.err;
    EXPECT_FALSE(ReadFile(bare.file("posts.dat")).has_value());
}

// A Vigilo running in the folder keeps its list in memory and saves it: the
// command line leaves that folder alone.
TEST_F(ListImportTest, TheCommandLineLeavesAFolderInUseAlone) {
    TempDir other;
    WriteFile(other.file("setup.dat"), SetupFileBytes(Setup()));
    SingleInstance running(QByteArray::fromStdString(other.path()));
    ASSERT_EQ(running.Claim(false), SingleInstance::Outcome::Primary)
        << running.error().toStdString();
    const CommandRun run =
        RunVigilo(other.path(), {"--import", ListFile("vigilo-list 1\n102\t19\t\t\n")});
    EXPECT_EQ(run.status, std::optional<int>(1));
    EXPECT_NE(run.err.find("a running Vigilo uses this data folder"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(ReadFile(other.file("posts.dat")).has_value());
    EXPECT_EQ(RequestsFor(102), 0u);
}

}  // namespace
}  // namespace vigilo::test
