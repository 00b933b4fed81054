// Kills a process in the middle of its saves, again and again: after every
// kill the data file loads and holds one of the two states it alternated
// between, never a mix or a part; also when the data file is a symbolic link
// into another folder. VIGILO_RELIABILITY_KILLS sets the number of
// kills (by default 50, 20 in the slower sanitizer builds;
// tools/reliability/long-run.sh asks for 1,000).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/SaveLoopData.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TempDir.h"
#include "watch/PostsFile.h"
#include "watch/SetupFile.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class DataFile { Posts, Setup };

const char* FileName(DataFile kind) {
    return kind == DataFile::Posts ? "posts.dat" : "setup.dat";
}

int KillCount() {
    const char* text = std::getenv("VIGILO_RELIABILITY_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : VIGILO_DEFAULT_KILLS;
}

// The real save code.
int Save(DataFile kind, WatchState& state, SettingsGrid& grid, const std::string& dir) {
    test::NoCredentialStore store;
    return kind == DataFile::Posts ? SavePosts(state, dir) : SaveSetup(state, grid, store, dir);
}

// Loads dir's file with the code under test; true when it loads whole and
// holds what `expected` holds: the same number of topics, the same first and
// last topic (or the same settings).
bool LoadsAs(DataFile kind, const std::string& dir, const WatchState& expected,
             const SettingsGrid& expectedGrid) {
    WatchState loaded;
    if (kind == DataFile::Posts) {
        if (LoadPosts(loaded.posts, dir) != 0) return false;
        const std::size_t last = expected.posts.count() - 1;
        return loaded.posts.count() == expected.posts.count() &&
               loaded.posts.at(0)->replies == expected.posts.at(0)->replies &&
               loaded.posts.at(last)->replies == expected.posts.at(last)->replies;
    }
    SettingsGrid grid;
    test::NoCredentialStore store;
    if (LoadSetup(loaded, grid, store, dir) != 0) return false;
    for (int r = 0; r < SettingsGrid::RowCount; ++r)
        if (grid.value(r) != expectedGrid.value(r)) return false;
    return true;
}

// A child process that saves in an endless loop, alternating between the
// two states and starting with the second. Its pipe carries one byte when it
// is ready and one after every completed save.
class SaveLoop {
public:
    SaveLoop(DataFile kind, WatchState (&states)[2], SettingsGrid (&grids)[2],
             const std::string& dir) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            Run(kind, states, grids, dir, fds[1]);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~SaveLoop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    SaveLoop(const SaveLoop&) = delete;
    SaveLoop& operator=(const SaveLoop&) = delete;

    bool waitReady() {
        char c = 0;
        pollfd p{out_, POLLIN, 0};
        return pid_ > 0 && ::poll(&p, 1, 10000) == 1 && ::read(out_, &c, 1) == 1 && c == 'r';
    }
    // Kills it; true when SIGKILL is what ended it. saves: how many it finished.
    bool kill(int& saves) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        saves = 0;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;)
            saves += static_cast<int>(n);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    [[noreturn]] static void Run(DataFile kind, WatchState (&states)[2], SettingsGrid (&grids)[2],
                                 const std::string& dir, int out) {
        if (::write(out, "r", 1) != 1) ::_exit(2);
        for (unsigned n = 1;; ++n) {
            const int which = static_cast<int>(n % 2);
            if (Save(kind, states[which], grids[which], dir) != 0 || ::write(out, "s", 1) != 1)
                ::_exit(3);
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

// The total size of the temporary files a killed save left behind
// (".posts.dat.XXXXXX"); -1 when there are none. remove: delete them too.
int64_t Leftovers(DataFile kind, const std::string& dir, bool remove) {
    const std::string prefix = std::string(".") + FileName(kind) + ".";
    int64_t bytes = -1;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        bytes = std::max<int64_t>(bytes, 0) + static_cast<int64_t>(entry.file_size());
        if (remove) std::filesystem::remove(entry.path());
    }
    return bytes;
}

struct CrashCase {
    DataFile kind;
    // The data file is a symbolic link into another folder, where the saves
    // then write.
    bool linked;
};

class CrashDuringSave : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDuringSave, EveryKillLeavesOneWholeState) {
    const DataFile kind = GetParam().kind;
    TempDir dir, second, linkedTo;
    // Where the file's bytes and the temporaries of its saves are.
    const TempDir& files = GetParam().linked ? linkedTo : dir;
    WatchState states[2];
    SettingsGrid grids[2];
    for (int which = 0; which < 2; ++which) {
        FillPosts(states[which].posts, which);
        FillGrid(grids[which], which);
    }
    ASSERT_EQ(Save(kind, states[1], grids[1], second.path()), 0);
    ASSERT_EQ(Save(kind, states[0], grids[0], files.path()), 0);
    if (GetParam().linked)
        std::filesystem::create_symlink(files.file(FileName(kind)), dir.file(FileName(kind)));
    const std::string images[2] = {test::ReadFile(files.file(FileName(kind))).value_or(""),
                                   test::ReadFile(second.file(FileName(kind))).value_or("")};
    ASSERT_NE(images[0], images[1]);

    // Time one save, so that the kills spread over a few whole saves.
    std::chrono::microseconds saveTime{1000};
    {
        SaveLoop loop(kind, states, grids, dir.path());
        ASSERT_TRUE(loop.waitReady());
        const auto start = Clock::now();
        std::this_thread::sleep_for(300ms);
        int saves = 0;
        ASSERT_TRUE(loop.kill(saves));
        ASSERT_GT(saves, 0) << "the loop saved nothing";
        saveTime = std::max<std::chrono::microseconds>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / saves,
            std::chrono::microseconds(50));
    }
    Leftovers(kind, files.path(), true);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> delay(0, 3 * saveTime.count());
    const int kills = KillCount();
    int found[2] = {0, 0}, midSave = 0, totalSaves = 0;
    int64_t leftBytes = 0;
    for (int k = 0; k < kills; ++k) {
        SaveLoop loop(kind, states, grids, dir.path());
        ASSERT_TRUE(loop.waitReady()) << "kill " << k;
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        int saves = 0;
        ASSERT_TRUE(loop.kill(saves)) << "the loop ended by itself at kill " << k;
        totalSaves += saves;
        if (const int64_t left = Leftovers(kind, files.path(), false); left >= 0) {
            ++midSave;
            leftBytes += left;
        }

        ASSERT_EQ(std::filesystem::is_symlink(dir.file(FileName(kind))), GetParam().linked);
        const std::string onDisk = test::ReadFile(files.file(FileName(kind))).value_or("");
        const int which = onDisk == images[0] ? 0 : onDisk == images[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "kill " << k << ": the file is neither state, " << onDisk.size()
                             << " bytes";
        ASSERT_TRUE(LoadsAs(kind, dir.path(), states[which], grids[which])) << "kill " << k;
        // The next start clears what the killed save left.
        ASSERT_EQ(Leftovers(kind, files.path(), false), -1) << "kill " << k;
        ++found[which];
    }
    EXPECT_FALSE(std::filesystem::exists(files.file(std::string(FileName(kind)) + ".bad")));

    const std::string figures =
        std::to_string(kills) + " kills, " + std::to_string(totalSaves) +
        " saves completed, first state found " + std::to_string(found[0]) + " times, second " +
        std::to_string(found[1]) + ", " + std::to_string(midSave) +
        " kills inside a save (leaving " + std::to_string(leftBytes / 1024) +
        " KiB of temporary files), one save " + std::to_string(saveTime.count()) + " us";
    std::cout << FileName(kind) << (GetParam().linked ? " (linked)" : "") << ": " << figures
              << std::endl;
    RecordProperty("figures", figures);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, CrashDuringSave,
    ::testing::Values(CrashCase{DataFile::Posts, false}, CrashCase{DataFile::Setup, false},
                      CrashCase{DataFile::Posts, true}, CrashCase{DataFile::Setup, true}),
    [](const auto& info) {
        return std::string(info.param.kind == DataFile::Posts ? "Posts" : "Setup") +
               (info.param.linked ? "Linked" : "");
    });

}  // namespace
}  // namespace vigilo::test
