#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/checking/ListenerFixture.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "watch/PostRecordImage.h"
#include "watch/PostsFile.h"

namespace vigilo::test {
namespace {

// The listener polls as fast as it can while the user-interface thread adds
// and removes topics, announces own replies, marks topics seen, asks for a
// check and saves, all as the commands do it. Run under ThreadSanitizer and
// AddressSanitizer this must stay silent; at the end the file equals the list.
class ListenerStressTest : public ListenerFixture {
protected:
    class SavingScreen : public RecordingScreen {
    public:
        SavingScreen(WatchState& state, const std::string& dir)
            : RecordingScreen(state), state_(state), dir_(dir) {}
        int SavePosts() override {
            ++saves;
            return vigilo::SavePosts(state_, dir_);
        }
        void RefreshPostRow(SPostInfo& post) override {
            // Like the real row refresh: read the record without the lock.
            refreshedSum += post.replies + post.expected + post.viewed;
        }
        void TakeNotices(std::vector<Notice> notices) override {
            hints += static_cast<int>(notices.size());
        }
        void SetCountdownText(const QString&) override { ++countdowns; }
        void SetOutageLine(const QString&) override {}
        int saves = 0, hints = 0, countdowns = 0;
        int64_t refreshedSum = 0;

    private:
        WatchState& state_;
        std::string dir_;
    };
};

TEST_F(ListenerStressTest, ConcurrentEditsWhilePolling) {
    TempDir dir;
    SavingScreen saving(state, dir.path());
    timing.step = std::chrono::milliseconds(1);
    state.settings.interval = 0;  // one step between passes
    // Every topic's count moves up and now and then down or away.
    server.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request&) {
        static std::atomic<int> n{0};
        const int k = n++;
        return LocalHttpServer::Reply{200, k % 101 == 0 ? "-1" : std::to_string(k / 7 % 50)};
    });

    ListenerControl polling(state, saving, saving, timing);
    polling.Start();

    std::mt19937 random(12345);
    uint32_t nextId = 1;
    constexpr int kOperations = 4000;
    for (int op = 0; op < kOperations; ++op) {
        const int what = static_cast<int>(random() % 8);
        if (what <= 1 || state.posts.count() == 0) {
            auto record = std::make_unique<SPostInfo>();
            record->id = nextId++;
            record->forum = 3;
            SetFieldText(record->name, "stress");
            std::lock_guard lock(state.watchLock);
            state.posts.append(std::move(record));
        } else if (what == 2) {
            std::lock_guard lock(state.watchLock);
            state.posts.remove(state.posts.at(random() % state.posts.count()));
        } else if (what == 3) {
            std::lock_guard lock(state.watchLock);
            SPostInfo* post = state.posts.at(random() % state.posts.count());
            if (post->replies != -1) ++post->expected;
        } else if (what == 4) {
            std::lock_guard lock(state.watchLock);
            state.posts.at(random() % state.posts.count())->isNew = 0;
        } else if (what == 5) {
            std::lock_guard lock(state.watchLock);
            state.checkNow = 1;
        } else if (what == 6 && random() % 8 == 0) {
            // Saving waits for the disk; now and then is enough.
            saving.SavePosts();
        }
        // Serve the listener's calls between operations, as the event loop does.
        CheckSynchronize();
        if (op % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    polling.StopAndWait();

    EXPECT_GT(server.requests().size(), 100u) << "the listener kept polling";
    EXPECT_GT(saving.saves, 0);
    ASSERT_EQ(vigilo::SavePosts(state, dir.path()), state.posts.count() ? 0 : 6);
    const std::string bytes = test::ReadFile(dir.file("posts.dat")).value_or("");
    ASSERT_EQ(bytes.size(), state.posts.count() * kPostRecordSize);
    std::size_t i = 0;
    for (const auto& record : state.posts) {
        const SPostInfo loaded = DecodePostRecord(reinterpret_cast<const uint8_t*>(bytes.data()) +
                                                  i++ * kPostRecordSize);
        EXPECT_EQ(loaded.id, record->id);
        EXPECT_EQ(loaded.replies, record->replies);
        EXPECT_EQ(loaded.viewed, record->viewed);
        EXPECT_EQ(loaded.expected, record->expected);
        EXPECT_EQ(loaded.isNew, record->isNew);
    }
}

}  // namespace
}  // namespace vigilo::test
