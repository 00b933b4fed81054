#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "platform/DirectoryLock.h"
#include "platform/FileOperations.h"
#include "tests/support/DataFileImages.h"
#include "watch/FieldText.h"
#include "watch/PostRecordImage.h"
#include "watch/PostsFile.h"

using namespace vigilo;
using namespace vigilo::test;

namespace {

// The fields of one posts.dat record as the file format lays them out.
struct RecordFields {
    std::string name;
    uint32_t forum;
    uint32_t id;
    int32_t replies;
    int32_t viewed;
    std::string session;
    double lastQuery;
    uint8_t isNew;
    uint8_t expected;
    uint32_t rowSlot = 0;
};

// A record image built here, byte by byte, from the format's offset table.
std::string RecordImage(const RecordFields& f) {
    std::string image(540, '\0');
    PutText(image, 0, f.name);
    Put32(image, 255, f.forum);
    Put32(image, 259, f.id);
    Put32(image, 263, static_cast<uint32_t>(f.replies));
    Put32(image, 267, static_cast<uint32_t>(f.viewed));
    PutText(image, 271, f.session);
    PutDouble(image, 526, f.lastQuery);
    Put32(image, 534, f.rowSlot);
    image[538] = static_cast<char>(f.isNew);
    image[539] = static_cast<char>(f.expected);
    return image;
}

// "Привет" in Windows-1251, then ASCII.
const RecordFields kFirst{
    "\xcf\xf0\xe8\xe2\xe5\xf2 topic", 14, 123456, 7, 5, "sess-abc", 45351.5, 1, 3};
// Extremes: a title of the full 254 bytes, the largest topic number, a topic
// gone on the server, a date before the epoch.
const RecordFields kSecond{std::string(254, 'x'), 5, 0xffffffffu, -1, -1, "", -1.25, 0, 255};

void ExpectFields(const SPostInfo& post, const RecordFields& f) {
    EXPECT_EQ(FieldText(post.name), f.name);
    EXPECT_EQ(post.forum, f.forum);
    EXPECT_EQ(post.id, f.id);
    EXPECT_EQ(post.replies, f.replies);
    EXPECT_EQ(post.viewed, f.viewed);
    EXPECT_EQ(FieldText(post.session), f.session);
    EXPECT_EQ(post.lastQuery, f.lastQuery);
    EXPECT_EQ(post.isNew, f.isNew);
    EXPECT_EQ(post.expected, f.expected);
    EXPECT_EQ(post.item, nullptr);
}

std::unique_ptr<SPostInfo> MakePost(const RecordFields& f) {
    auto post = std::make_unique<SPostInfo>();
    SetFieldText(post->name, f.name);
    post->forum = f.forum;
    post->id = f.id;
    post->replies = f.replies;
    post->viewed = f.viewed;
    SetFieldText(post->session, f.session);
    post->lastQuery = f.lastQuery;
    post->isNew = f.isNew;
    post->expected = f.expected;
    return post;
}

class PostsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    std::string dir() const { return temp_.path().toStdString(); }
    std::string path(const char* name = "posts.dat") const { return JoinPath(dir(), name); }
    // Everything in the directory but the lock file.
    std::vector<std::string> dataFiles() const {
        auto names = Entries(dir());
        std::erase(names, DirectoryLock::kFileName);
        return names;
    }

    QTemporaryDir temp_;
};

TEST(PostRecordImage, DecodesEveryFieldFromItsOffset) {
    for (const RecordFields& f : {kFirst, kSecond}) {
        RecordFields withSlot = f;
        withSlot.rowSlot = 0xdeadbeef;  // whatever a writer left there means nothing
        const std::string image = RecordImage(withSlot);
        const SPostInfo post = DecodePostRecord(reinterpret_cast<const uint8_t*>(image.data()));
        ExpectFields(post, f);
        EXPECT_EQ(post.serial, 0u);
    }
}

TEST(PostRecordImage, EncodesAtTheDocumentedOffsetsWithAZeroRowSlot) {
    for (const RecordFields& f : {kFirst, kSecond}) {
        auto post = MakePost(f);
        alignas(8) static char fakeRow[8];
        post->item = reinterpret_cast<QTreeWidgetItem*>(fakeRow);  // never dereferenced
        std::string image(kPostRecordSize, '\x55');
        EncodePostRecord(*post, reinterpret_cast<uint8_t*>(image.data()));
        EXPECT_EQ(image, RecordImage(f));
    }
}

TEST(PostRecordImage, KeepsEveryByteOfTheTextFields) {
    // Bytes after the first NUL, and a field with no NUL at all.
    std::string image = RecordImage(kFirst);
    PutText(image, 0, std::string("abc\0left over", 13));
    PutText(image, 271, std::string(255, 's'));
    const SPostInfo post = DecodePostRecord(reinterpret_cast<const uint8_t*>(image.data()));
    EXPECT_EQ(FieldText(post.name), "abc");
    EXPECT_EQ(FieldText(post.session), std::string(255, 's'));
    std::string again(kPostRecordSize, '\0');
    EncodePostRecord(post, reinterpret_cast<uint8_t*>(again.data()));
    EXPECT_EQ(again, image);
}

TEST_F(PostsFileTest, LoadsByFileSize) {
    const std::string two = RecordImage(kFirst) + RecordImage(kSecond);
    struct Case {
        std::size_t size;
        int result;
        bool keptAside;
    };
    const Case cases[] = {
        {0, 6, false}, {539, 6, true}, {1079, 1, true}, {1080, 0, false}, {1081, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::filesystem::remove_all(path("posts.dat.bad"));
        const std::string content = (two + std::string(1, 'z')).substr(0, c.size);
        WriteFile(path(), content);

        post_list posts;
        posts.append(MakePost(kSecond));  // what the list held before
        EXPECT_EQ(LoadPosts(posts, dir()), c.result);
        if (c.result == 0) {
            ASSERT_EQ(posts.count(), 3u);
            ExpectFields(*posts.at(1), kFirst);
            ExpectFields(*posts.at(2), kSecond);
            EXPECT_NE(posts.at(1)->serial, posts.at(2)->serial);
        } else {
            ASSERT_EQ(posts.count(), 1u);
            ExpectFields(*posts.at(0), kSecond);
        }
        if (c.keptAside) {
            EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat.bad"});
            EXPECT_EQ(ReadFile(path("posts.dat.bad")), content);
        } else {
            EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"});
            EXPECT_EQ(ReadFile(path()), content);
        }
    }
}

TEST_F(PostsFileTest, LoadFailsToOpenAndLeavesThingsAlone) {
    post_list posts;
    EXPECT_EQ(LoadPosts(posts, dir()), 5) << "no posts.dat";
    EXPECT_EQ(posts.count(), 0u);
    EXPECT_TRUE(dataFiles().empty());

    // A name that cannot be read as a file: a directory.
    std::filesystem::create_directory(path());
    EXPECT_EQ(LoadPosts(posts, dir()), 5);
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"});
    std::filesystem::remove(path());

    EXPECT_EQ(LoadPosts(posts, JoinPath(dir(), "missing-dir")), 5);
}

TEST_F(PostsFileTest, AFileWithoutReadPermissionIsKeptAside) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string image = RecordImage(kFirst);
    WriteFile(path(), image);
    ASSERT_EQ(chmod(path().c_str(), 0), 0);
    post_list posts;
    EXPECT_EQ(LoadPosts(posts, dir()), 5);
    EXPECT_EQ(posts.count(), 0u);
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat.bad"});
    chmod(path("posts.dat.bad").c_str(), 0600);
    EXPECT_EQ(ReadFile(path("posts.dat.bad")), image);
}

TEST_F(PostsFileTest, SavesEveryRecordInListOrderByteForByte) {
    WatchState state;
    state.posts.append(MakePost(kFirst));
    state.posts.append(MakePost(kSecond));
    ASSERT_EQ(SavePosts(state, dir()), 0);
    const auto first = ReadFile(path());
    EXPECT_EQ(first, RecordImage(kFirst) + RecordImage(kSecond));

    ASSERT_EQ(SavePosts(state, dir()), 0);
    EXPECT_EQ(ReadFile(path()), first) << "a second save of the same list differs";
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"}) << "temporary file left";

    post_list loaded;
    ASSERT_EQ(LoadPosts(loaded, dir() + "/"), 0);
    ASSERT_EQ(loaded.count(), 2u);
    ExpectFields(*loaded.at(0), kFirst);
    ExpectFields(*loaded.at(1), kSecond);
}

TEST_F(PostsFileTest, SavingAnEmptyListEmptiesTheFile) {
    WatchState state;
    state.posts.append(MakePost(kFirst));
    ASSERT_EQ(SavePosts(state, dir()), 0);
    state.posts.remove(state.posts.at(0));

    EXPECT_EQ(SavePosts(state, dir()), 6);
    EXPECT_EQ(ReadFile(path()), "") << "removed topics would come back at the next start";

    post_list loaded;
    EXPECT_EQ(LoadPosts(loaded, dir()), 6);
    EXPECT_EQ(loaded.count(), 0u);
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"}) << "an empty file is no damage";
}

// An empty list writes posts.dat only when it has topics to take out of it.
struct EmptyListCase {
    const char* name;
    std::optional<std::string> before;  // posts.dat at start; nothing: no file
    int loaded;                         // what LoadPosts says of it
    std::optional<std::string> after;   // posts.dat after the save of the empty list
    bool untouched;                     // the very same file, never replaced
};

TEST_F(PostsFileTest, AnEmptyListWritesOnlyWhenItHadTopicsToRemove) {
    const EmptyListCase cases[] = {
        // A first start in a new folder that adds nothing and ends.
        {"NeverAFile", std::nullopt, 5, std::nullopt, false},
        {"AnEmptyFileStaysAsItIs", std::string(), 6, std::string(), true},
        // Every loaded topic deleted before any other save.
        {"ALoadedListEmptied", RecordImage(kFirst), 0, std::string(), false},
    };
    for (const EmptyListCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        if (c.before) WriteFile(path(), *c.before);
        struct stat was {};
        if (c.before) {
            ASSERT_EQ(stat(path().c_str(), &was), 0);
        }

        WatchState state;
        ASSERT_EQ(LoadPosts(state.posts, dir()), c.loaded);
        while (state.posts.count() > 0) state.posts.remove(state.posts.at(0));
        EXPECT_EQ(SavePosts(state, dir()), 6);

        EXPECT_EQ(ReadFile(path()), c.after);
        struct stat is {};
        if (c.after && c.untouched) {
            ASSERT_EQ(stat(path().c_str(), &is), 0);
            EXPECT_EQ(is.st_ino, was.st_ino) << "the file was replaced";
            EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
            EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
        }
        EXPECT_EQ(dataFiles(),
                  c.after ? std::vector<std::string>{"posts.dat"} : std::vector<std::string>{});
    }
}

TEST_F(PostsFileTest, ALockHeldElsewhereStillLetsTheListLoadButNoSave) {
    WatchState state;
    state.posts.append(MakePost(kFirst));
    ASSERT_EQ(SavePosts(state, dir()), 0);
    state.posts.append(MakePost(kSecond));

    // Another open of the lock file: another process, or another part of this one.
    const int other = open(path(DirectoryLock::kFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    // Saves are renames, so the file read is whole; an empty start-up list
    // would replace the user's list at the next save.
    post_list posts;
    ASSERT_EQ(LoadPosts(posts, dir()), 0);
    ASSERT_EQ(posts.count(), 1u);
    ExpectFields(*posts.at(0), kFirst);
    EXPECT_EQ(SavePosts(state, dir()), 5);
    EXPECT_EQ(ReadFile(path()), RecordImage(kFirst));

    close(other);
    EXPECT_EQ(SavePosts(state, dir()), 0);
    EXPECT_EQ(ReadFile(path()), RecordImage(kFirst) + RecordImage(kSecond));
}

TEST_F(PostsFileTest, ASaveWaitsForALockHeldForAMomentElsewhere) {
    const int other =
        open(path(DirectoryLock::kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // Another Vigilo's save takes milliseconds; this one must not fail for it.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(other);
    });
    WatchState state;
    state.posts.append(MakePost(kFirst));
    EXPECT_EQ(SavePosts(state, dir()), 0);
    release.join();
    EXPECT_EQ(ReadFile(path()), RecordImage(kFirst));
}

// What a save killed between mkostemp and rename leaves: only such files go.
TEST_F(PostsFileTest, LoadingClearsTheTemporariesOfInterruptedSaves) {
    WriteFile(path(), RecordImage(kFirst));
    const std::vector<std::string> leftovers = {".posts.dat.Ab12Cd", ".posts.dat.zzzzzz"};
    const std::vector<std::string> kept = {
        ".posts.dat.Ab12C",    // not six characters
        ".posts.dat.Ab12Cd7",  // nor seven
        ".posts.dat.Ab-2Cd",   // not what mkostemp writes
        ".setup.dat.Ab12Cd",   // another file's: its own load clears it
        "posts.dat.Ab12Cd",    // no leading dot
        "posts.dat.bad"};
    for (const auto& name : leftovers) WriteFile(path(name.c_str()), "partial");
    for (const auto& name : kept) WriteFile(path(name.c_str()), "user's");
    std::filesystem::create_directory(path(".posts.dat.Folder"));
    std::filesystem::create_symlink(path("posts.dat.bad"), path(".posts.dat.Linked"));

    // Under a lock held elsewhere a save may be running: nothing is touched.
    {
        const int other =
            open(path(DirectoryLock::kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        post_list posts;
        EXPECT_EQ(LoadPosts(posts, dir()), 0);
        close(other);
        for (const auto& name : leftovers) EXPECT_TRUE(std::filesystem::exists(path(name.c_str())));
    }

    post_list posts;
    ASSERT_EQ(LoadPosts(posts, dir()), 0);
    EXPECT_EQ(posts.count(), 1u);
    for (const auto& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(path(name.c_str()))) << name;
    for (const auto& name : kept) EXPECT_EQ(ReadFile(path(name.c_str())), "user's") << name;
    EXPECT_TRUE(std::filesystem::is_directory(path(".posts.dat.Folder")));
    EXPECT_TRUE(std::filesystem::is_symlink(path(".posts.dat.Linked")));
    EXPECT_EQ(ReadFile(path()), RecordImage(kFirst));
}

// The write runs in a child whose file size limit stops it after 1000 bytes.
TEST_F(PostsFileTest, AFailedWriteLeavesTheFormerFileWhole) {
    WatchState state;
    state.posts.append(MakePost(kFirst));
    ASSERT_EQ(SavePosts(state, dir()), 0);
    for (int i = 0; i < 2; ++i) state.posts.append(MakePost(kSecond));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing us
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(SavePosts(state, dir()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(ReadFile(path()), RecordImage(kFirst));
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"}) << "temporary file left";
}

TEST_F(PostsFileTest, AFailedRenameLeavesNoTemporaryFile) {
    // A non-empty directory in the file's place cannot be renamed over.
    std::filesystem::create_directories(path() + "/inside");
    WatchState state;
    state.posts.append(MakePost(kFirst));
    EXPECT_EQ(SavePosts(state, dir()), 5);
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"posts.dat"});
    EXPECT_TRUE(std::filesystem::is_directory(path() + "/inside"));
}

TEST_F(PostsFileTest, DamagedFilesAreKeptAsideWithoutReplacingEarlierOnes) {
    const std::string damaged[] = {"one", std::string(541, 'b'), std::string(1500, 'c')};
    for (const std::string& content : damaged) {
        WriteFile(path(), content);
        post_list posts;
        EXPECT_NE(LoadPosts(posts, dir()), 0);
    }
    EXPECT_EQ(dataFiles(),
              (std::vector<std::string>{"posts.dat.bad", "posts.dat.bad.1", "posts.dat.bad.2"}));
    EXPECT_EQ(ReadFile(path("posts.dat.bad")), damaged[0]);
    EXPECT_EQ(ReadFile(path("posts.dat.bad.1")), damaged[1]);
    EXPECT_EQ(ReadFile(path("posts.dat.bad.2")), damaged[2]);

    // The next save then starts a new file beside them.
    WatchState state;
    state.posts.append(MakePost(kFirst));
    EXPECT_EQ(SavePosts(state, dir()), 0);
    EXPECT_EQ(ReadFile(path("posts.dat.bad")), damaged[0]);
}

TEST_F(PostsFileTest, ReplacedFilesKeepTheirPermissions) {
    WatchState state;
    state.posts.append(MakePost(kFirst));
    ASSERT_EQ(SavePosts(state, dir()), 0);
    struct stat info {};
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new data file is private";

    // The user's own read and write stay on whatever the former file had:
    // a file that shut its user out would shut out the next run too.
    const struct {
        mode_t before, after;
    } kModes[] = {{0640, 0640}, {0604, 0604}, {0660, 0660}, {0400, 0600},
                  {0200, 0600}, {0000, 0600}, {0044, 0644}};
    for (const auto& mode : kModes) {
        ASSERT_EQ(chmod(path().c_str(), mode.before), 0);
        ASSERT_EQ(SavePosts(state, dir()), 0);
        ASSERT_EQ(stat(path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode.after) << std::oct << mode.before;
    }
}

// A save copies one consistent state of the list while the listener keeps
// changing it: every record of a saved file carries the same generation.
TEST_F(PostsFileTest, ASaveIsOneStateOfTheListWhileItChanges) {
    WatchState state;
    for (int i = 0; i < 40; ++i) state.posts.append(MakePost(kFirst));
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        for (int32_t generation = 1; !stop.load(); ++generation) {
            std::lock_guard guard(state.watchLock);
            for (const auto& post : state.posts) post->replies = generation;
        }
    });
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(SavePosts(state, dir()), 0);
        const auto bytes = ReadFile(path());
        ASSERT_TRUE(bytes && bytes->size() == 40 * kPostRecordSize);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
        const int32_t first = DecodePostRecord(data).replies;
        for (std::size_t at = 0; at < bytes->size(); at += kPostRecordSize)
            ASSERT_EQ(DecodePostRecord(data + at).replies, first) << "record at " << at;
    }
    stop = true;
    listener.join();
}

}  // namespace
