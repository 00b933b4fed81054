// The data files as symbolic links in a sticky folder all may write to, as a
// start from a shell in /tmp finds them: the real program under a private X
// server, once with links another user made and once with the user's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "^Vigilo v";
constexpr const char* kWarningBox = "^Внимание$";
constexpr const char* kChecker = "/forums/post_test.php";
constexpr uint32_t kTopic = 345;

// A file as it stands: its bytes and which file it is.
struct FileState {
    std::optional<std::string> bytes;
    ino_t inode = 0;
    struct timespec changed {};

    static FileState Of(const std::string& path) {
        FileState state;
        state.bytes = ReadFile(path);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            state.inode = st.st_ino;
            state.changed = st.st_mtim;
        }
        return state;
    }
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct LinkCase {
    const char* name;
    // The links, and the sticky folder they are in, are another user's.
    bool foreign;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class LinkedDataFilesEndToEnd : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        if (GetParam().foreign && !other_.available()) GTEST_SKIP() << other_.reason();
        checker_.setHandler(kChecker, [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "12"};
        });
        // The user's own files, elsewhere: settings that point at the checker
        // and a topic 2 replies behind it.
        WriteFile(mine_.file("setup.dat"), SetupFile(checker_.url(kChecker)));
        WriteFile(mine_.file("posts.dat"), Record("Topic", 3, kTopic, 10, 10));
        ASSERT_EQ(::chmod(shared_.path().c_str(), 01777), 0);
        for (const char* name : {"setup.dat", "posts.dat"}) {
            if (GetParam().foreign) {
                ASSERT_TRUE(other_.MakeLink(mine_.file(name), shared_.file(name)));
            } else {
                std::filesystem::create_symlink(mine_.file(name), shared_.file(name));
            }
        }
        if (GetParam().foreign) {
            ASSERT_TRUE(other_.Own(shared_.path()));
        }
    }

    void Start() {
        UnderX how = ProgramIn(VIGILO_BINARY, runtime_, shared_);
        vigilo_ = StartUnderX(x_, how);
    }

    std::string WaitForWindow(const std::string& pattern, std::chrono::milliseconds limit) {
        return test::WaitForWindow(x_, pattern, limit, vigilo_.get());
    }

    std::size_t VisibleWindows(const std::string& pattern) const {
        std::istringstream found(x_.Run({"xdotool", "search", "--onlyvisible", "--name", pattern}));
        std::size_t n = 0;
        for (std::string id; found >> id;) ++n;
        return n;
    }

    // "Сохранить настройки": a click into the table gives it the focus, then
    // past the settings grid, "Новый пост...", "Удалить пост", "Был свой
    // ответ", "Сбросить свои" and "Проверить сейчас".
    void SaveSettings(const std::string& mainWindow) {
        const std::optional<XServer::WindowGeometry> window = x_.GeometryOf(mainWindow);
        ASSERT_TRUE(window.has_value());
        x_.Run({"xdotool", "windowfocus", "--sync", mainWindow});
        x_.Run({"xdotool", "mousemove", "--sync", std::to_string(window->left + 200),
                std::to_string(window->top + 50), "click", "1"});
        x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
                "space"});
    }

    void Terminate() {
        test::Terminate(*vigilo_, [this] { return Log(); });
    }

    std::size_t RequestsForTheTopic() const {
        const std::string query = "post_id=" + std::to_string(kTopic) + "&how_many";
        std::size_t n = 0;
        for (const auto& request : checker_.requests()) n += request.query == query;
        return n;
    }

    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    OtherUser other_;
    XServer x_;
    TempDir runtime_;
    TempDir shared_;  // where the program starts
    TempDir mine_;    // where the links lead
    LocalHttpServer checker_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_P(LinkedDataFilesEndToEnd, TheFilesAreReachedOnlyThroughTheUsersOwnLinks) {
    const bool foreign = GetParam().foreign;
    const FileState setupBefore = FileState::Of(mine_.file("setup.dat"));
    const FileState postsBefore = FileState::Of(mine_.file("posts.dat"));

    Start();
    const std::string mainWindow = WaitForWindow(kTitle, 60s);
    ASSERT_FALSE(mainWindow.empty()) << Log();
    if (foreign) {
        const std::string box = WaitForWindow(kWarningBox, 30s);
        ASSERT_FALSE(box.empty()) << "no warning box\n" << Log();
        EXPECT_EQ(VisibleWindows(kWarningBox), 1u);
        x_.Run({"xdotool", "windowfocus", "--sync", box});
        x_.Run({"xdotool", "key", "Return"});
        ASSERT_TRUE(WaitFor([&] { return VisibleWindows(kWarningBox) == 0; }, 10s, vigilo_.get()))
            << "the box was not answered";
    } else {
        // The list came through the link: its topic is asked, and the news
        // saved through the link.
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string posts = ReadFile(mine_.file("posts.dat")).value_or("");
                return posts.size() == kRecord && Get32(posts, 263) == 12;
            },
            60s, vigilo_.get()))
            << Log();
    }

    SaveSettings(mainWindow);
    if (foreign) {
        // Neither the save nor anything else brings the box back.
        EXPECT_TRUE(WaitForWindow(kWarningBox, 2s).empty()) << "the warning came again";
    } else {
        EXPECT_TRUE(WaitFor(
            [&] { return FileState::Of(mine_.file("setup.dat")).inode != setupBefore.inode; }, 20s,
            vigilo_.get()))
            << "the settings were not saved through the link\n"
            << Log();
    }
    Terminate();

    for (const char* name : {"setup.dat", "posts.dat"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat(shared_.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        EXPECT_EQ(st.st_uid, foreign ? other_.uid() : ::geteuid());
        EXPECT_EQ(std::filesystem::read_symlink(shared_.file(name)).string(), mine_.file(name));
    }
    const std::string log = Log();
    if (foreign) {
        EXPECT_TRUE(FileState::Of(mine_.file("setup.dat")) == setupBefore) << "setup.dat changed";
        EXPECT_TRUE(FileState::Of(mine_.file("posts.dat")) == postsBefore) << "posts.dat changed";
        // Neither file was read: the settings that name the checker were not
        // taken, and the topic was not asked.
        EXPECT_EQ(checker_.requests().size(), 0u);
        EXPECT_EQ(Count(log, "of another user"), 1u) << log;
        // The folder is another user's, sticky or not: said once too.
        EXPECT_EQ(Count(log, "others may write to the data folder"), 1u) << log;
        EXPECT_FALSE(std::filesystem::exists(mine_.file("setup.dat.bad")));
        EXPECT_FALSE(std::filesystem::exists(mine_.file("posts.dat.bad")));
    } else {
        EXPECT_GE(RequestsForTheTopic(), 1u);
        const std::string setup = ReadFile(mine_.file("setup.dat")).value_or("");
        ASSERT_EQ(setup.size(), kSetupSize);
        EXPECT_EQ(FieldAt(setup, 0, 512), checker_.url(kChecker)) << "the settings saved anew";
        EXPECT_EQ(Count(log, "of another user"), 0u) << log;
        EXPECT_EQ(Count(log, "others may write"), 0u) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, LinkedDataFilesEndToEnd,
                         ::testing::Values(LinkCase{"AnotherUsersLinksInTheirStickyFolder", true},
                                           LinkCase{"TheUsersOwnLinksInTheirStickyFolder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
