// The data files in set-ups users really have: files kept as symbolic links
// into another folder, folders whose names are not UTF-8, and files of an
// absurd size. Real files in temporary folders, the real load and save code.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CredentialStore.h"
#include "platform/DirectoryLock.h"
#include "platform/FileOperations.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempDir.h"
#include "watch/FieldText.h"
#include "watch/PostsFile.h"
#include "watch/PreferencesFile.h"
#include "watch/SetupFile.h"

using namespace vigilo;
using namespace vigilo::test;

namespace {

namespace fs = std::filesystem;

// One of the data files, saved with one of two contents and loaded back.
class DataFile {
public:
    virtual ~DataFile() = default;
    virtual const char* name() const = 0;
    // Saves content `which` (0 or 1) into dir.
    virtual int save(const std::string& dir, int which) = 0;
    // Loads dir's file; which content it held, or -1 when the load failed.
    int load(const std::string& dir) {
        int which = -1;
        return loadResult(dir, which) == 0 ? which : -1;
    }
    // The loader's own result; `which` as load gives it.
    virtual int loadResult(const std::string& dir, int& which) = 0;
    // The bytes of content `which`, saved into a plain folder of its own.
    std::string bytes(int which) {
        TempDir plain;
        EXPECT_EQ(save(plain.path(), which), 0);
        return ReadFile(plain.file(name())).value_or("");
    }
};

class PostsData : public DataFile {
public:
    const char* name() const override { return "posts.dat"; }
    int save(const std::string& dir, int which) override {
        WatchState state;
        for (int i = 0; i <= which; ++i) {
            auto post = std::make_unique<SPostInfo>();
            SetFieldText(post->name, "topic " + std::to_string(i));
            post->id = static_cast<uint32_t>(100 + i);
            state.posts.append(std::move(post));
        }
        return SavePosts(state, dir);
    }
    int loadResult(const std::string& dir, int& which) override {
        post_list posts;
        const int result = LoadPosts(posts, dir);
        which = static_cast<int>(posts.count()) - 1;
        return result;
    }
};

class SetupData : public DataFile {
public:
    const char* name() const override { return "setup.dat"; }
    int save(const std::string& dir, int which) override {
        WatchState state;
        SettingsGrid grid;
        grid.setValue(SettingsGrid::Interval, QString::number(100 + which));
        return SaveSetup(state, grid, store_, dir);
    }
    int loadResult(const std::string& dir, int& which) override {
        WatchState state;
        SettingsGrid grid;
        const int result = LoadSetup(state, grid, store_, dir);
        which = static_cast<int>(state.settings.interval) - 100;
        return result;
    }

private:
    NoCredentialStore store_;
};

// vigilo.ini, its content told by the one muted topic it holds.
class PreferencesData : public DataFile {
public:
    const char* name() const override { return kPreferencesFileName; }
    int save(const std::string& dir, int which) override {
        PreferencesStore store(dir, [](const std::string&) {});
        Preferences values = store.values();
        values.muted = {{static_cast<uint32_t>(100 + which), 3}};
        return store.Change(values) ? kFileOk : kFileFailed;
    }
    int loadResult(const std::string& dir, int& which) override {
        PreferencesStore store(dir, [](const std::string&) {});
        const std::set<TopicKey>& muted = store.values().muted;
        which = muted.size() == 1 ? static_cast<int>(muted.begin()->id) - 100 : -1;
        return muted.size() == 1 ? kFileOk : kFileFailed;
    }
};

std::vector<std::unique_ptr<DataFile>> BothFiles() {
    std::vector<std::unique_ptr<DataFile>> files;
    files.push_back(std::make_unique<PostsData>());
    files.push_back(std::make_unique<SetupData>());
    return files;
}

// The two data files and vigilo.ini.
std::vector<std::unique_ptr<DataFile>> EveryFile() {
    std::vector<std::unique_ptr<DataFile>> files = BothFiles();
    files.push_back(std::make_unique<PreferencesData>());
    return files;
}

// Takes write access to dir away, or gives it back: the mode bits, and for
// root, whom they do not bind, the immutable flag.
bool SetWritable(const std::string& dir, bool writable) {
    if (::chmod(dir.c_str(), writable ? 0700 : 0500) != 0) return false;
    if (::geteuid() != 0) return true;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = writable ? flags & ~FS_IMMUTABLE_FL : flags | FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
}

// Names in dir but the lock files, sorted.
std::vector<std::string> DataEntries(const std::string& dir) {
    std::vector<std::string> names = Entries(dir);
    std::erase(names, DirectoryLock::kFileName);
    return names;
}

// ---------------------------------------------------------------------------
// Symbolic links: a save replaces the file the link points to, in its own
// folder, and the link stays; a link that leads nowhere writable fails and
// changes nothing.

struct LinkLayout {
    TempDir data;    // where Vigilo runs
    TempDir synced;  // the user's synced folder
};

struct LinkCase {
    const char* what;
    // Puts the file's link into layout.data; returns the file it leads to
    // and writes `former` there when it should exist.
    std::function<std::string(LinkLayout&, const std::string& name, const std::string& former)>
        make;
    bool loads;
    int saveResult;
};

const LinkCase kLinkCases[] = {
    {"a link into another folder",
     [](LinkLayout& l, const std::string& name, const std::string& former) {
         WriteFile(l.synced.file(name), former);
         fs::create_symlink(l.synced.file(name), l.data.file(name));
         return l.synced.file(name);
     },
     true, 0},
    {"a relative link to a file of another name beside it",
     [](LinkLayout& l, const std::string& name, const std::string& former) {
         WriteFile(l.data.file("main-" + name), former);
         fs::create_symlink("main-" + name, l.data.file(name));
         return l.data.file("main-" + name);
     },
     true, 0},
    {"a link to a link",
     [](LinkLayout& l, const std::string& name, const std::string& former) {
         WriteFile(l.synced.file("real"), former);
         fs::create_symlink(l.synced.file("real"), l.synced.file("hop"));
         fs::create_symlink(l.synced.file("hop"), l.data.file(name));
         return l.synced.file("real");
     },
     true, 0},
    {"a link that points nowhere",
     [](LinkLayout& l, const std::string& name, const std::string&) {
         fs::create_symlink(l.synced.file("gone"), l.data.file(name));
         return std::string();
     },
     false, 5},
    {"a link into a folder that cannot be written",
     [](LinkLayout& l, const std::string& name, const std::string& former) {
         WriteFile(l.synced.file(name), former);
         fs::create_symlink(l.synced.file(name), l.data.file(name));
         EXPECT_TRUE(SetWritable(l.synced.path(), false)) << "cannot take away write access";
         return l.synced.file(name);
     },
     true, 5},
};

TEST(LinkedDataFiles, ASaveReplacesTheLinkedFileAndKeepsTheLink) {
    for (auto& file : BothFiles()) {
        const std::string former = file->bytes(0), next = file->bytes(1);
        for (const LinkCase& c : kLinkCases) {
            SCOPED_TRACE(std::string(file->name()) + ": " + c.what);
            LinkLayout layout;
            const std::string link = layout.data.file(file->name());
            const std::string target = c.make(layout, file->name(), former);
            const std::string pointsTo = fs::read_symlink(link).string();
            const auto dataBefore = DataEntries(layout.data.path());
            const auto syncedBefore = DataEntries(layout.synced.path());

            ASSERT_EQ(file->load(layout.data.path()), c.loads ? 0 : -1)
                << "a load follows the link";
            EXPECT_EQ(file->save(layout.data.path(), 1), c.saveResult);

            ASSERT_TRUE(fs::is_symlink(link)) << "the link became a file of its own";
            EXPECT_EQ(fs::read_symlink(link).string(), pointsTo);
            if (!target.empty()) {
                EXPECT_EQ(ReadFile(target), c.saveResult == 0 ? next : former);
            }
            // No temporary left in either folder, nothing made where the link points nowhere.
            EXPECT_EQ(DataEntries(layout.data.path()), dataBefore);
            EXPECT_EQ(DataEntries(layout.synced.path()), syncedBefore);
            if (c.saveResult == 0) {
                EXPECT_EQ(file->load(layout.data.path()), 1);
            }
            SetWritable(layout.synced.path(), true);
        }
    }
}

TEST(LinkedDataFiles, ADamagedLinkedFileIsKeptBesideItAndTheNextSaveGoesThroughTheLink) {
    for (auto& file : BothFiles()) {
        SCOPED_TRACE(file->name());
        LinkLayout layout;
        const std::string link = layout.data.file(file->name());
        const std::string target = layout.synced.file(std::string("my-") + file->name());
        WriteFile(target, "damaged");
        fs::create_symlink(target, link);

        EXPECT_EQ(file->load(layout.data.path()), -1);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadFile(target + ".bad"), "damaged");
        ASSERT_EQ(file->save(layout.data.path(), 1), 0);
        EXPECT_EQ(ReadFile(target), file->bytes(1));
        EXPECT_EQ(ReadFile(target + ".bad"), "damaged") << "the kept copy followed the save";
        EXPECT_EQ(file->load(layout.data.path()), 1);
    }
}

// What a save through the link killed before its rename leaves: a temporary
// beside the linked file. The next load clears it, unless another Vigilo
// holds that folder's lock and may be saving there right now.
TEST(LinkedDataFiles, ALoadClearsTheTemporariesOfInterruptedSavesBesideTheLinkedFile) {
    for (auto& file : BothFiles()) {
        for (const bool heldElsewhere : {true, false}) {
            SCOPED_TRACE(std::string(file->name()) + (heldElsewhere ? ", locked" : ""));
            LinkLayout layout;
            const std::string target = layout.synced.file(file->name());
            WriteFile(target, file->bytes(0));
            fs::create_symlink(target, layout.data.file(file->name()));
            const std::string leftover =
                layout.synced.file(std::string(".") + file->name() + ".x1Y2z3");
            WriteFile(leftover, "partial");

            const int other = ::open(layout.synced.file(DirectoryLock::kFileName).c_str(),
                                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(other, 0);
            if (heldElsewhere) {
                ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
            }
            EXPECT_EQ(file->load(layout.data.path()), 0);
            EXPECT_EQ(fs::exists(leftover), heldElsewhere);
            // A save there waits for that lock as for its own folder's.
            if (heldElsewhere) {
                EXPECT_EQ(file->save(layout.data.path(), 1), 5);
            }
            ::close(other);
            EXPECT_EQ(ReadFile(target), file->bytes(0));
        }
    }
}

// ---------------------------------------------------------------------------
// Links of another user. In a folder others may write to (a start from a
// shell in /tmp, a shared group folder) anyone may put a link where a data
// file will be; following it would load a file of their choosing and save
// over it with this user's rights. Only a link this user (or root) made is
// followed, anywhere on the way to the file.

struct SharedLayout {
    SharedLayout() { ::chmod(shared.path().c_str(), 01777); }
    TempDir shared;  // sticky and writable by all, as /tmp is: where Vigilo runs
    TempDir mine;    // a folder of the user's, with a file worth keeping
};

struct ForeignCase {
    const char* what;
    // Puts the file's link into layout.shared; returns the file it leads to,
    // which holds `former` when it exists.
    std::function<std::string(SharedLayout&, const OtherUser&, const std::string& name,
                              const std::string& former)>
        make;
    bool followed;
};

const ForeignCase kForeignCases[] = {
    {"another user's link to the user's file",
     [](SharedLayout& l, const OtherUser& other, const std::string& name,
        const std::string& former) {
         WriteFile(l.mine.file(name), former);
         EXPECT_TRUE(other.MakeLink(l.mine.file(name), l.shared.file(name)));
         return l.mine.file(name);
     },
     false},
    {"the user's own link to another user's link",
     [](SharedLayout& l, const OtherUser& other, const std::string& name,
        const std::string& former) {
         WriteFile(l.mine.file(name), former);
         EXPECT_TRUE(other.MakeLink(l.mine.file(name), l.shared.file("hop")));
         fs::create_symlink(l.shared.file("hop"), l.shared.file(name));
         return l.mine.file(name);
     },
     false},
    {"another user's link to a damaged file",
     [](SharedLayout& l, const OtherUser& other, const std::string& name, const std::string&) {
         WriteFile(l.mine.file(name), "damaged");
         EXPECT_TRUE(other.MakeLink(l.mine.file(name), l.shared.file(name)));
         return l.mine.file(name);
     },
     false},
    {"another user's link to where no file is yet",
     [](SharedLayout& l, const OtherUser& other, const std::string& name, const std::string&) {
         EXPECT_TRUE(other.MakeLink(l.mine.file("new-" + name), l.shared.file(name)));
         return l.mine.file("new-" + name);
     },
     false},
    {"the user's own link",
     [](SharedLayout& l, const OtherUser&, const std::string& name, const std::string& former) {
         WriteFile(l.mine.file(name), former);
         fs::create_symlink(l.mine.file(name), l.shared.file(name));
         return l.mine.file(name);
     },
     true},
};

TEST(ForeignLinks, OnlyTheUsersOwnLinksAreReadOrWrittenThrough) {
    const OtherUser other;
    if (!other.available()) GTEST_SKIP() << other.reason();
    for (auto& file : BothFiles()) {
        const std::string former = file->bytes(0), next = file->bytes(1);
        for (const ForeignCase& c : kForeignCases) {
            SCOPED_TRACE(std::string(file->name()) + ": " + c.what);
            SharedLayout layout;
            const std::string link = layout.shared.file(file->name());
            const std::string target = c.make(layout, other, file->name(), former);
            const std::optional<std::string> before = ReadFile(target);
            // What a save cut short would have left beside the file: only a
            // load that may follow the link clears it.
            const std::string leftover = (fs::path(target).parent_path() /
                                          ("." + fs::path(target).filename().string() + ".x1Y2z3"))
                                             .string();
            WriteFile(leftover, "partial");
            const auto sharedBefore = DataEntries(layout.shared.path());
            const auto mineBefore = DataEntries(layout.mine.path());
            struct stat linkBefore {};
            ASSERT_EQ(::lstat(link.c_str(), &linkBefore), 0);

            int which = -1;
            const int loaded = file->loadResult(layout.shared.path(), which);
            const int saved = file->save(layout.shared.path(), 1);
            if (c.followed) {
                EXPECT_EQ(loaded, 0);
                EXPECT_EQ(which, 0) << "the load read the linked file";
                EXPECT_EQ(saved, 0);
                EXPECT_EQ(ReadFile(target), next) << "the save went through the link";
                EXPECT_FALSE(fs::exists(leftover));
            } else {
                EXPECT_EQ(loaded, kFileForeignLink);
                EXPECT_EQ(saved, kFileForeignLink);
                EXPECT_EQ(ReadFile(target), before) << "written through another user's link";
                EXPECT_EQ(ReadFile(leftover), "partial");
                // Nothing kept aside, nothing left half-written, anywhere.
                EXPECT_EQ(DataEntries(layout.shared.path()), sharedBefore);
                EXPECT_EQ(DataEntries(layout.mine.path()), mineBefore);
                EXPECT_EQ(file->loadResult(layout.shared.path(), which), kFileForeignLink);
            }
            // The link itself stays as it was made, with its owner.
            struct stat linkAfter {};
            ASSERT_EQ(::lstat(link.c_str(), &linkAfter), 0);
            EXPECT_TRUE(S_ISLNK(linkAfter.st_mode));
            EXPECT_EQ(linkAfter.st_ino, linkBefore.st_ino);
            EXPECT_EQ(linkAfter.st_uid, linkBefore.st_uid);
        }
    }
}

// The user's own link into a folder of another user, who swaps a folder on
// the way (or the file) with a link of theirs to a private folder of the
// user's, again and again (renameat2 with RENAME_EXCHANGE), while Vigilo loads
// and saves through the link. What was checked must be what is written:
// nothing may ever land in the private folder, nor be read from it.
struct SwapLayout {
    SwapLayout() {
        ::chmod(theirs.path().c_str(), 0755);
        ::chmod(mine.path().c_str(), 0700);
    }
    TempDir data;    // the user's data folder with the user's own link
    TempDir theirs;  // the other user's folder the link leads into
    TempDir mine;    // the user's private folder
};

struct SwapCase {
    const char* what;
    // Where the link in data leads, relative to theirs.
    const char* linkedFile;
    // The two names in theirs that trade places: a real folder or file of
    // theirs, and their link to `privateTarget` in mine.
    const char* swapped;
    const char* theirLink;
    const char* privateTarget;  // relative to mine; "" for mine itself
};

const SwapCase kSwapCases[] = {
    {"the folder the link leads into", "d/FILE", "d", "l", ""},
    {"a folder further up the way", "a/d/FILE", "a", "l", ""},
    {"the linked file itself", "d/FILE", "d/FILE", "d/l", "FILE"},
};

std::string WithName(std::string text, const std::string& name) {
    const std::size_t at = text.find("FILE");
    if (at != std::string::npos) text.replace(at, 4, name);
    return text;
}

TEST(ForeignLinks, AFolderSwappedForAnotherUsersLinkDuringSavesIsNeverWrittenThrough) {
    const OtherUser other;
    if (!other.available()) GTEST_SKIP() << other.reason();
    constexpr int kRounds = 1000;
    for (auto& file : EveryFile()) {
        const std::string secret = file->bytes(0), next = file->bytes(1);
        for (const SwapCase& c : kSwapCases) {
            SCOPED_TRACE(std::string(file->name()) + ": " + c.what);
            SwapLayout layout;
            const std::string linked = layout.theirs.file(WithName(c.linkedFile, file->name()));
            fs::create_directories(fs::path(linked).parent_path());
            WriteFile(linked, next);
            fs::create_symlink(linked, layout.data.file(file->name()));
            // The private folder: the user's own file and a folder of the
            // same shape as theirs, so that every walk could go on in it.
            WriteFile(layout.mine.file(file->name()), secret);
            fs::create_directories(layout.mine.file("d"));
            const auto mineBefore = Entries(layout.mine.path());
            const auto mineDBefore = Entries(layout.mine.file("d"));
            for (const std::string& made : {std::string("a"), std::string("a/d"), std::string("d")})
                if (fs::exists(layout.theirs.file(made))) other.Own(layout.theirs.file(made));
            other.Own(layout.theirs.path());
            const std::string swapped = layout.theirs.file(WithName(c.swapped, file->name()));
            const std::string theirLink = layout.theirs.file(c.theirLink);
            ASSERT_TRUE(other.MakeLink(
                JoinPath(layout.mine.path(), WithName(c.privateTarget, file->name())), theirLink));

            std::atomic<bool> stop{false};
            std::atomic<int> swaps{0};
            std::thread swapper([&] {
                // Bounded whatever the saves do: twenty seconds at most.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!stop.load() && std::chrono::steady_clock::now() < end) {
                    if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, theirLink.c_str(),
                                    RENAME_EXCHANGE) == 0)
                        swaps.fetch_add(1);
                }
            });
            int readSecret = 0, savedThrough = 0;
            for (int round = 0; round < kRounds; ++round) {
                int which = -1;
                if (file->loadResult(layout.data.path(), which) == kFileOk && which == 0)
                    ++readSecret;
                const int saved = file->save(layout.data.path(), 1);
                EXPECT_TRUE(saved == kFileOk || saved == kFileForeignLink || saved == kFileFailed)
                    << saved;
                if (saved == kFileOk) ++savedThrough;
            }
            stop = true;
            swapper.join();
            // Back in place: the link leads into their folder again.
            if (swaps.load() % 2 != 0) {
                ASSERT_EQ(::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, theirLink.c_str(),
                                      RENAME_EXCHANGE),
                          0);
            }
            RecordProperty(std::string(file->name()) + " " + c.what,
                           std::to_string(swaps.load()) + " swaps, " +
                               std::to_string(savedThrough) + " saves through");
            EXPECT_GT(swaps.load(), kRounds) << "the race never ran";
            EXPECT_EQ(readSecret, 0) << "a load read the private file";
            EXPECT_EQ(Entries(layout.mine.path()), mineBefore) << "written into the private folder";
            EXPECT_EQ(Entries(layout.mine.file("d")), mineDBefore);
            EXPECT_TRUE(ReadFile(layout.mine.file(file->name())) == secret)
                << "the private file changed";

            // With no one swapping, the link is followed as ever.
            EXPECT_EQ(file->save(layout.data.path(), 0), kFileOk);
            EXPECT_EQ(ReadFile(linked), secret) << "the save went through the link";
            EXPECT_TRUE(fs::is_symlink(layout.data.file(file->name())));
            EXPECT_EQ(Entries(layout.mine.path()), mineBefore);
        }
    }
}

// The start-up warning's rule: a data folder where others may add or replace
// names, unless it is a sticky folder of the user's own.
TEST(ForeignLinks, AFolderOthersMayWriteToIsToldApart) {
    const OtherUser other;
    if (!other.available()) GTEST_SKIP() << other.reason();
    struct Case {
        const char* what;
        mode_t mode;
        bool othersOwnIt;
        bool othersGroup;
        bool shared;
    };
    const Case cases[] = {
        {"a private folder", 0700, false, false, false},
        {"a folder all may read", 0755, false, false, false},
        {"a folder all may write to", 0777, false, false, true},
        {"the user's own sticky folder all may write to", 01777, false, false, false},
        {"another user's sticky folder, as /tmp", 01777, true, false, true},
        {"a folder another group may write to", 0770, false, true, true},
        {"a folder the user's private group may write to", 0770, false, false, false},
        {"the user's own sticky folder another group may write to", 01770, false, true, false},
        {"another user's folder the user may only read", 0755, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), c.othersOwnIt ? other.uid() : ::geteuid(),
                          c.othersGroup ? other.gid() : ::getegid()),
                  0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
        EXPECT_EQ(OthersMayWriteIn(dir.path()), c.shared);
    }
}

// ---------------------------------------------------------------------------
// Folder names are bytes: a folder made under a Latin-1 or Windows-1251
// locale holds a byte that is not UTF-8, and everything works there as in
// any other folder, relative names and absolute ones.

TEST(ByteFolderNames, LoadsSavesAndKeptAsideNamesWorkInAnyFolderName) {
    const char* const kNames[] = {
        "caf\xe9",                   // Latin-1 é
        "\xcf\xe0\xef\xea\xe0",      // "Папка" in Windows-1251
        "\xd0\x9f\xd0\xb0\xd0\xbf",  // valid UTF-8, for comparison
        "\xff\xfe broken \xc3",      // bytes no encoding makes sense of
    };
    for (auto& file : BothFiles()) {
        for (const char* folderName : kNames) {
            SCOPED_TRACE(std::string(file->name()) + " in " +
                         QByteArray(folderName).toHex().toStdString());
            TempDir parent;
            const std::string dir = parent.file(folderName);
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);

            EXPECT_EQ(file->save(dir, 1), 0);
            EXPECT_EQ(file->load(dir), 1);
            WriteFile(dir + "/" + file->name(), "damaged");
            EXPECT_EQ(file->load(dir), -1);
            EXPECT_EQ(ReadFile(dir + "/" + file->name() + ".bad"), "damaged");
            EXPECT_EQ(file->save(dir, 0), 0);

            // The same through the relative name the program uses.
            const std::string former = fs::current_path().string();
            ASSERT_EQ(::chdir(dir.c_str()), 0);
            EXPECT_EQ(file->load("."), 0);
            EXPECT_EQ(file->save(".", 1), 0);
            ASSERT_EQ(::chdir(former.c_str()), 0);
            EXPECT_EQ(file->load(dir), 1);
            EXPECT_EQ(DataEntries(dir),
                      (std::vector<std::string>{std::string(file->name()),
                                                std::string(file->name()) + ".bad"}));
        }
    }
}

// Two folders whose names differ only in a byte that is not UTF-8 keep two
// passwords: the keys differ, stay the same from run to run, and a valid
// name keeps the key it always had.
TEST(ByteFolderNames, ThePasswordKeyKeepsEveryByteOfTheFolderName) {
    TempDir parent;
    const std::string e9 = parent.file("caf\xe9"), e8 = parent.file("caf\xe8");
    EXPECT_NE(ProxyPasswordKey(e9), ProxyPasswordKey(e8));
    EXPECT_EQ(ProxyPasswordKey(e9), ProxyPasswordKey(e9 + "/"));
    EXPECT_EQ(ProxyPasswordKey(parent.file("caf\xc3\xa9")),
              "proxy-password:" + parent.file("caf\xc3\xa9"));
    const QByteArray key = QByteArray::fromStdString(ProxyPasswordKey(e9));
    EXPECT_EQ(QString::fromUtf8(key).toUtf8(), key) << "the store takes keys as text";
}

// ---------------------------------------------------------------------------
// Sizes from the disk are not trusted: a file far larger than any real one
// (sparse: it takes no room) is refused before anything is read or
// allocated, kept aside, and the program goes on with an empty list.

TEST(GiantDataFiles, AFileAboveTheLimitIsKeptAsideUnread) {
    constexpr off_t kTiB = off_t{1} << 40;
    struct Case {
        const char* name;
        off_t size;
        int result;
    };
    const Case cases[] = {
        {"posts.dat", kTiB + 540 - kTiB % 540, 1},         // whole records, absurdly many
        {"posts.dat", kTiB, 1},                            // not whole records either
        {"posts.dat", off_t{kMaxPostsFileSize} + 540, 1},  // one record past the limit
        {"posts.dat", off_t{kMaxPostsFileSize}, 0},        // the largest list still loads
        {"setup.dat", kTiB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
        TempDir dir;
        const std::string path = dir.file(c.name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ::close(fd);

        WatchState state;
        NoCredentialStore store;
        SettingsGrid grid;
        const int result = std::string(c.name) == "posts.dat"
                               ? LoadPosts(state.posts, dir.path())
                               : LoadSetup(state, grid, store, dir.path());
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(state.posts.count(), kMaxPostTopics);
            EXPECT_EQ(DataEntries(dir.path()), std::vector<std::string>{c.name});
            continue;
        }
        EXPECT_EQ(state.posts.count(), 0u);
        EXPECT_EQ(DataEntries(dir.path()), std::vector<std::string>{std::string(c.name) + ".bad"});
        struct stat info {};
        ASSERT_EQ(::stat((path + ".bad").c_str(), &info), 0);
        EXPECT_EQ(info.st_size, c.size);
    }
}

}  // namespace
