// A disk that fails part-way through a save: the write runs out of room, by a
// file size limit or on a full file system. The save reports 5, the former
// file stays whole, nothing is left beside it, and the next save that can
// write stores the current state. (A limit in the middle of the second
// record is covered with the other posts.dat tests.)
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempDir.h"
#include "watch/FieldText.h"
#include "watch/PostRecordImage.h"
#include "watch/PostsFile.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

namespace vigilo::test {
namespace {

void AddTopics(WatchState& state, int count) {
    for (int i = 0; i < count; ++i) {
        auto post = std::make_unique<SPostInfo>();
        const uint32_t id = static_cast<uint32_t>(state.posts.count() + 1);
        SetFieldText(post->name, "Topic " + std::to_string(id));
        post->id = id;
        post->forum = 3;
        post->replies = static_cast<int32_t>(id * 10);
        state.posts.append(std::move(post));
    }
}

std::string PostsImage(const WatchState& state) {
    std::string image(state.posts.count() * kPostRecordSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(image.data());
    for (const auto& post : state.posts) {
        EncodePostRecord(*post, out);
        out += kPostRecordSize;
    }
    return image;
}

// Anything in dir but the data files, their lock and a filler: a temporary
// file a failed save left behind.
std::vector<std::string> Strays(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "posts.dat" && name != "setup.dat" && name != "vigilo.lock" && name != "filler")
            names.push_back(name);
    }
    return names;
}

// Runs body in a child process and hands its findings back: every line the
// child reports is a failure. The child exits 77 to skip.
class ChildRun {
public:
    // In the child: one failure.
    static void Fail(const std::string& what) {
        const std::string line = what + "\n";
        [[maybe_unused]] const ssize_t n = ::write(out_, line.data(), line.size());
    }
    static void Expect(bool holds, const std::string& what) {
        if (!holds) Fail(what);
    }

    // Returns the child's exit status; failures are added to the running test.
    static int Run(const std::function<void()>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            out_ = fds[1];
            body();
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!report.empty()) ADD_FAILURE() << report;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static inline int out_ = -1;
};

// Lowers the soft file size limit for the save, then lifts it again. SIGXFSZ
// is ignored so that the write fails with EFBIG instead of killing us.
template <typename Save>
void WithSizeLimit(rlim_t bytes, Save save) {
    rlimit former{};
    ::getrlimit(RLIMIT_FSIZE, &former);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = former;
    limit.rlim_cur = bytes;
    ChildRun::Expect(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "cannot lower the file size limit");
    save();
    ChildRun::Expect(::setrlimit(RLIMIT_FSIZE, &former) == 0, "cannot lift the file size limit");
}

class FailingDisk : public ::testing::TestWithParam<rlim_t> {};
using PostsSizeLimit = FailingDisk;
using SetupSizeLimit = FailingDisk;

// The list grows from one topic to four (2,160 bytes); the limit stops the
// write before the first byte, inside the first record, at a record's end,
// and one byte short of the whole file.
TEST_P(PostsSizeLimit, KeepsTheFormerFileAndTheNextSaveWritesTheCurrentList) {
    TempDir dir;
    WatchState state;
    AddTopics(state, 1);
    ASSERT_EQ(SavePosts(state, dir.path()), 0);
    const std::string former = test::ReadFile(dir.file("posts.dat")).value_or("");
    AddTopics(state, 3);

    const int status = ChildRun::Run([&] {
        WithSizeLimit(GetParam(), [&] {
            ChildRun::Expect(SavePosts(state, dir.path()) == 5, "the cut save did not report 5");
        });
        ChildRun::Expect(test::ReadFile(dir.file("posts.dat")).value_or("") == former,
                         "the former file changed");
        ChildRun::Expect(Strays(dir.path()).empty(), "a temporary file was left");
        ChildRun::Expect(SavePosts(state, dir.path()) == 0, "the next save failed");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::ReadFile(dir.file("posts.dat")).value_or(""), PostsImage(state));
    post_list loaded;
    EXPECT_EQ(LoadPosts(loaded, dir.path()), 0);
    EXPECT_EQ(loaded.count(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Reliability, PostsSizeLimit,
                         ::testing::Values(0, 1, 539, 540, 4 * kPostRecordSize - 1));

TEST_P(SetupSizeLimit, KeepsTheFormerFileAndTheNextSaveWritesTheCurrentSettings) {
    TempDir dir;
    WatchState state;
    SettingsGrid grid;
    test::NoCredentialStore store;
    ASSERT_EQ(SaveSetup(state, grid, store, dir.path()), 0);
    const std::string former = test::ReadFile(dir.file("setup.dat")).value_or("");
    grid.setValue(SettingsGrid::CheckerUrl, QStringLiteral("http://checker.example/post_test.php"));
    grid.setValue(SettingsGrid::Interval, QStringLiteral("42"));

    const int status = ChildRun::Run([&] {
        WithSizeLimit(GetParam(), [&] {
            ChildRun::Expect(SaveSetup(state, grid, store, dir.path()) == 5,
                             "the cut save did not report 5");
        });
        ChildRun::Expect(state.settings.interval == 42, "the grid was not taken over");
        ChildRun::Expect(test::ReadFile(dir.file("setup.dat")).value_or("") == former,
                         "the former file changed");
        ChildRun::Expect(Strays(dir.path()).empty(), "a temporary file was left");
        ChildRun::Expect(SaveSetup(state, grid, store, dir.path()) == 0, "the next save failed");
    });
    EXPECT_EQ(status, 0);
    WatchState loaded;
    SettingsGrid loadedGrid;
    ASSERT_EQ(LoadSetup(loaded, loadedGrid, store, dir.path()), 0);
    EXPECT_STREQ(loaded.settings.checkerUrl, "http://checker.example/post_test.php");
    EXPECT_EQ(loaded.settings.interval, 42u);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SetupSizeLimit, ::testing::Values(0, 1, 2441));

// In a mount namespace of its own: a private, small memory file system.
// Returns false where the system allows no such thing.
bool MountSmallFileSystem(const std::string& dir) {
    return test::EnterOwnMountNamespace() &&
           ::mount("vigilo-full", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
}

// Fills the file system that holds dir to the last byte.
void FillUp(const std::string& dir) {
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string chunk(4096, 'f');
    std::size_t piece = chunk.size();
    while (piece > 0) {
        if (::write(fd, chunk.data(), piece) < 0) piece /= 2;
    }
    ::close(fd);
}

TEST(FullFileSystem, SavesFailWholeAndSucceedOnceThereIsRoomAgain) {
    TempDir dir;
    const int status = ChildRun::Run([&] {
        if (!MountSmallFileSystem(dir.path())) ::_exit(77);

        WatchState state;
        AddTopics(state, 1);
        SettingsGrid grid;
        test::NoCredentialStore store;
        ChildRun::Expect(SavePosts(state, dir.path()) == 0, "the first posts save failed");
        ChildRun::Expect(SaveSetup(state, grid, store, dir.path()) == 0,
                         "the first setup save failed");
        const std::string posts = test::ReadFile(dir.path() + "/posts.dat").value_or("");
        const std::string setup = test::ReadFile(dir.path() + "/setup.dat").value_or("");

        FillUp(dir.path());
        AddTopics(state, 99);
        grid.setValue(SettingsGrid::Interval, QStringLiteral("42"));
        ChildRun::Expect(SavePosts(state, dir.path()) == 5, "a posts save on a full disk");
        ChildRun::Expect(SaveSetup(state, grid, store, dir.path()) == 5,
                         "a setup save on a full disk");
        ChildRun::Expect(test::ReadFile(dir.path() + "/posts.dat").value_or("") == posts,
                         "posts.dat changed");
        ChildRun::Expect(test::ReadFile(dir.path() + "/setup.dat").value_or("") == setup,
                         "setup.dat changed");
        ChildRun::Expect(Strays(dir.path()).empty(), "a temporary file was left");

        std::filesystem::remove(dir.path() + "/filler");
        ChildRun::Expect(SavePosts(state, dir.path()) == 0, "posts save with room again");
        ChildRun::Expect(SaveSetup(state, grid, store, dir.path()) == 0,
                         "setup save with room again");
        ChildRun::Expect(
            test::ReadFile(dir.path() + "/posts.dat").value_or("") == PostsImage(state),
            "posts.dat does not hold the current list");
        WatchState loaded;
        SettingsGrid loadedGrid;
        ChildRun::Expect(
            LoadSetup(loaded, loadedGrid, store, dir.path()) == 0 && loaded.settings.interval == 42,
            "setup.dat does not hold the current settings");
    });
    if (status == 77) GTEST_SKIP() << "no private mount namespace on this system";
    EXPECT_EQ(status, 0);
}

// Data files that are there but cannot be taken as they are at start-up.
// Start-up then goes on with an empty list, or writes the default settings,
// and that must not destroy what the files held.
class AtStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        AddTopics(before_, 3);
        grid_.setValue(SettingsGrid::CheckerUrl,
                       QStringLiteral("http://checker.example/post_test.php"));
        ASSERT_EQ(SavePosts(before_, dir_.path()), 0);
        ASSERT_EQ(SaveSetup(before_, grid_, store_, dir_.path()), 0);
        posts_ = test::ReadFile(dir_.file("posts.dat")).value_or("");
        setup_ = test::ReadFile(dir_.file("setup.dat")).value_or("");
    }

    // What start-up does: load both, write the defaults when the settings
    // failed, and the list at the close.
    static void StartAndClose(const std::string& dir, WatchState& started, int& setupResult,
                              int& postsResult) {
        SettingsGrid startedGrid;
        test::NoCredentialStore store;
        setupResult = LoadSetup(started, startedGrid, store, dir);
        if (setupResult != 0) SaveSetup(started, startedGrid, store, dir);
        postsResult = LoadPosts(started.posts, dir);
        SavePosts(started, dir);
    }

    bool KeptSomewhere(const char* name, const std::string& bytes) const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().filename().string().starts_with(name) &&
                test::ReadFile(entry.path().string()).value_or("") == bytes)
                return true;
        return false;
    }

    TempDir dir_;
    WatchState before_;
    SettingsGrid grid_;
    test::NoCredentialStore store_;
    std::string posts_;
    std::string setup_;
};

// Another Vigilo holds the directory lock for the whole start-up (longer than
// any save would). The files are read all the same: saves replace them by a
// rename, so what is read is one whole version.
TEST_F(AtStartUp, ALockHeldElsewhereStillLoadsBothFiles) {
    const int other = ::open(dir_.file("vigilo.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    WatchState started;
    SettingsGrid startedGrid;
    EXPECT_EQ(LoadSetup(started, startedGrid, store_, dir_.path()), 0);
    EXPECT_EQ(startedGrid.value(SettingsGrid::CheckerUrl), "http://checker.example/post_test.php");
    ASSERT_EQ(LoadPosts(started.posts, dir_.path()), 0);
    EXPECT_EQ(PostsImage(started), posts_);
    ::close(other);

    int setupResult = -1, postsResult = -1;
    WatchState again;
    StartAndClose(dir_.path(), again, setupResult, postsResult);
    EXPECT_EQ(test::ReadFile(dir_.file("posts.dat")).value_or(""), posts_);
    EXPECT_EQ(test::ReadFile(dir_.file("setup.dat")).value_or(""), setup_);
}

// Files without read permission (a user's chmod, a restore from a backup):
// they are kept aside like damaged ones. Root is not bound by permissions,
// so the program runs as nobody in a child.
TEST_F(AtStartUp, FilesWithoutReadPermissionAreKeptFromTheNextSave) {
    // The folder and the lock file are the user's; only the data files are not readable.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir_.file("vigilo.lock").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.file("posts.dat").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir_.file("setup.dat").c_str(), 0), 0);
    const std::string dir = dir_.path();
    const int status = ChildRun::Run([&dir] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        WatchState started;
        int setupResult = -1, postsResult = -1;
        StartAndClose(dir, started, setupResult, postsResult);
        ChildRun::Expect(setupResult == 5, "setup.dat was readable");
        ChildRun::Expect(postsResult == 5, "posts.dat was readable");
        ChildRun::Expect(started.posts.count() == 0, "a list came from nowhere");
    });
    if (status == 77) GTEST_SKIP() << "cannot run as another user here";
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(KeptSomewhere("posts.dat", posts_)) << "the three topics are gone";
    EXPECT_TRUE(KeptSomewhere("setup.dat", setup_)) << "the settings are gone";
    EXPECT_EQ(test::ReadFile(dir_.file("posts.dat")).value_or(""), "")
        << "the unreadable list was left in place";
}

}  // namespace
}  // namespace vigilo::test
