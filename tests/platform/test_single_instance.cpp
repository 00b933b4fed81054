// One Vigilo per data folder: real flocks, real local sockets, and a second
// process (single_instance_probe) where two processes are the point.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/SingleInstance.h"
#include "tests/support/Files.h"
#include "tests/support/OtherUser.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tests/tools/TestProcess.h"

namespace vigilo::test {
namespace {

using Outcome = SingleInstance::Outcome;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        ::chmod(sockets_.path().c_str(), 0700);
    }

    SingleInstance::Options Options(std::chrono::milliseconds answerLimit = 5s) const {
        SingleInstance::Options options;
        options.socketDirectory = QString::fromStdString(sockets_.path());
        options.answerLimit = answerLimit;
        return options;
    }

    // Claims `folder` on another thread, as a second start would, while this
    // thread goes on serving the first one's socket.
    Outcome ClaimElsewhere(const std::string& folder, std::chrono::milliseconds answerLimit = 5s) {
        return ClaimElsewhere(folder, Options(answerLimit));
    }
    Outcome ClaimElsewhere(const std::string& folder, const SingleInstance::Options& options,
                           bool bringForward = true) {
        std::atomic<Outcome> outcome = Outcome::Unavailable;
        std::atomic<bool> done = false;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            {
                SingleInstance second(QByteArray::fromStdString(folder), options);
                outcome = second.Claim(bringForward);
            }
            done = true;
        }));
        thread->start();
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 20s));
        thread->wait();
        return outcome;
    }

    std::unique_ptr<TestProcess> StartProbe(const std::string& folder,
                                            std::chrono::milliseconds answerLimit = 5s) {
        return std::make_unique<TestProcess>(
            std::vector<std::string>{SINGLE_INSTANCE_PROBE, folder, sockets_.path(),
                                     std::to_string(answerLimit.count())},
            logs_.file("probe-" + std::to_string(++probes_) + ".log"));
    }
    // A probe without a runtime directory, whose fallback folder goes into
    // `parent`.
    std::unique_ptr<TestProcess> StartFallbackProbe(const std::string& folder,
                                                    const std::string& parent,
                                                    std::chrono::milliseconds answerLimit) {
        return std::make_unique<TestProcess>(
            std::vector<std::string>{SINGLE_INSTANCE_PROBE, folder, "",
                                     std::to_string(answerLimit.count()), parent},
            logs_.file("probe-" + std::to_string(++probes_) + ".log"));
    }

    TempDir folder_;
    TempDir sockets_;
    TempDir logs_;
    int probes_ = 0;
};

// A hidden start (at login) only learns that one runs already: the running
// one answers and stays where it is.
TEST_F(SingleInstanceTest, APresenceCheckIsAnsweredWithoutComingForward) {
    SingleInstance first(QByteArray::fromStdString(folder_.path()), Options());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.Claim(), Outcome::Primary) << first.error().toStdString();
    EXPECT_EQ(ClaimElsewhere(folder_.path(), Options(), false), Outcome::HandedOver);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(ClaimElsewhere(folder_.path(), Options(), true), Outcome::HandedOver);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, TheFirstWinsAndASecondInTheSameProcessReachesIt) {
    SingleInstance first(QByteArray::fromStdString(folder_.path()), Options());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.Claim(), Outcome::Primary) << first.error().toStdString();
    ASSERT_TRUE(first.listening()) << first.error().toStdString();

    // The socket is the user's alone, in the directory it was given.
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(std::filesystem::path(first.socketPath().toStdString()).parent_path(),
              sockets_.path());

    EXPECT_EQ(ClaimElsewhere(folder_.path()), Outcome::HandedOver);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(ClaimElsewhere(folder_.path()), Outcome::HandedOver);
    EXPECT_EQ(raised, 2);
    // The later starts left nothing in the data folder but the lock file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{SingleInstance::kLockFileName});
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverToTheFirst) {
    // The probe holds the folder; this process comes second.
    auto probe = StartProbe(folder_.path());
    ASSERT_TRUE(probe->waitForLine("primary", 10s)) << probe->output();
    {
        SingleInstance second(QByteArray::fromStdString(folder_.path()), Options());
        EXPECT_EQ(second.Claim(), Outcome::HandedOver) << second.error().toStdString();
    }
    ASSERT_TRUE(probe->waitForLine("raised", 10s)) << probe->output();
    probe->signal(SIGTERM);
    ASSERT_TRUE(probe->waitExit(10s));

    // And the other way round: this process holds it, the probe comes second.
    SingleInstance first(QByteArray::fromStdString(folder_.path()), Options());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.Claim(), Outcome::Primary) << first.error().toStdString();
    auto second = StartProbe(folder_.path());
    std::optional<int> status;
    ASSERT_TRUE(PumpUntil([&] { return (status = second->waitExit(0ms)).has_value(); }, 20s));
    EXPECT_EQ(*status, 0) << second->output();
    EXPECT_EQ(second->output(), "handed-over\n");
    EXPECT_EQ(raised, 1);
}

struct FolderCase {
    const char* name;
    // The second start's folder, seen from the first one's.
    std::function<std::string(const TempDir& first, const TempDir& other)> second;
    Outcome expected;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleInstanceFolders : public SingleInstanceTest,
                              public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SingleInstanceFolders, OneInstancePerFolderWhateverTheSpelling) {
    TempDir other;
    const std::string secondFolder = GetParam().second(folder_, other);
    SingleInstance first(QByteArray::fromStdString(folder_.path()), Options());
    ASSERT_EQ(first.Claim(), Outcome::Primary);

    SingleInstance second(QByteArray::fromStdString(secondFolder), Options(500ms));
    if (GetParam().expected == Outcome::Primary) {
        // Claimed on this thread: a second that wins never calls the first.
        ASSERT_EQ(second.Claim(), Outcome::Primary) << second.error().toStdString();
        EXPECT_TRUE(second.listening());
        EXPECT_NE(second.socketPath(), first.socketPath());
    } else {
        EXPECT_EQ(ClaimElsewhere(secondFolder), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SingleInstanceFolders,
    ::testing::Values(
        FolderCase{"SameFolder", [](const TempDir& f, const TempDir&) { return f.path(); },
                   Outcome::HandedOver},
        FolderCase{"DotAndSlashes",
                   [](const TempDir& f, const TempDir&) { return f.path() + "/./"; },
                   Outcome::HandedOver},
        FolderCase{"ThroughASymlink",
                   [](const TempDir& f, const TempDir& o) {
                       std::filesystem::create_directory_symlink(f.path(), o.file("link"));
                       return o.file("link");
                   },
                   Outcome::HandedOver},
        FolderCase{"ThroughItsParent",
                   [](const TempDir& f, const TempDir&) {
                       const auto p = std::filesystem::path(f.path());
                       return (p.parent_path() / ".." / p.parent_path().filename() / p.filename())
                           .string();
                   },
                   Outcome::HandedOver},
        FolderCase{"AnotherFolder", [](const TempDir&, const TempDir& o) { return o.path(); },
                   Outcome::Primary},
        FolderCase{"ASubfolder",
                   [](const TempDir& f, const TempDir&) {
                       std::filesystem::create_directory(f.file("sub"));
                       return f.file("sub");
                   },
                   Outcome::Primary}),
    [](const auto& info) { return std::string(info.param.name); });

// Folder names are bytes: a name made under a Latin-1 or Windows-1251 locale
// is not UTF-8, and is claimed like any other, by its absolute name or as the
// current directory, from another process; a folder whose name differs in
// that one byte is another folder.
TEST_F(SingleInstanceTest, AFolderNameThatIsNotUtf8IsClaimedLikeAnyOther) {
    const std::string e9 = folder_.file("caf\xe9"), e8 = folder_.file("caf\xe8");
    ASSERT_EQ(::mkdir(e9.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(e8.c_str(), 0700), 0);
    auto probe = StartProbe(e9);
    ASSERT_TRUE(probe->waitForLine("primary", 10s)) << probe->output();
    EXPECT_TRUE(std::filesystem::exists(e9 + "/" + SingleInstance::kLockFileName));

    const std::string former = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(e9.c_str()), 0);
    {
        SingleInstance second(QByteArrayLiteral("."), Options());
        EXPECT_EQ(second.Claim(), Outcome::HandedOver) << second.error().toStdString();
    }
    ASSERT_EQ(::chdir(former.c_str()), 0);
    ASSERT_TRUE(probe->waitForLine("raised", 10s)) << probe->output();

    SingleInstance neighbour(QByteArray::fromStdString(e8), Options());
    EXPECT_EQ(neighbour.Claim(), Outcome::Primary) << neighbour.error().toStdString();
    EXPECT_TRUE(neighbour.listening());
    probe->signal(SIGTERM);
    ASSERT_TRUE(probe->waitExit(10s));
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledHolderDoesNotBlockTheNextStart) {
    auto probe = StartProbe(folder_.path());
    ASSERT_TRUE(probe->waitForLine("primary", 10s)) << probe->output();
    probe->signal(SIGKILL);
    ASSERT_TRUE(probe->waitExit(10s));
    // The killed holder's socket file is still there, and nobody answers on
    // it; beside it is its private lock, which went free with the process.
    std::vector<std::filesystem::path> left;
    int privateLocks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sockets_.path())) {
        if (entry.path().extension() == ".instance")
            ++privateLocks;
        else
            left.push_back(entry.path());
    }
    EXPECT_EQ(privateLocks, 1);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(std::filesystem::is_socket(left[0]));

    SingleInstance next(QByteArray::fromStdString(folder_.path()), Options());
    int raised = 0;
    QObject::connect(&next, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(next.Claim(), Outcome::Primary) << next.error().toStdString();
    ASSERT_TRUE(next.listening()) << next.error().toStdString();
    EXPECT_EQ(next.socketPath().toStdString(), left[0].string());
    EXPECT_EQ(ClaimElsewhere(folder_.path()), Outcome::HandedOver);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsReportedNotJoined) {
    // A stopped instance: it holds the lock and its socket accepts, but it
    // never reads.
    auto probe = StartProbe(folder_.path());
    ASSERT_TRUE(probe->waitForLine("primary", 10s)) << probe->output();
    ASSERT_TRUE(probe->signal(SIGSTOP));
    SingleInstance second(QByteArray::fromStdString(folder_.path()), Options(700ms));
    EXPECT_EQ(second.Claim(), Outcome::NoAnswer);
    EXPECT_FALSE(second.error().isEmpty());
    EXPECT_FALSE(second.listening());
    probe->signal(SIGCONT);

    // A holder with no socket at all: the lock alone keeps a second out.
    TempDir bare;
    const int fd = ::open(bare.file(SingleInstance::kLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    SingleInstance third(QByteArray::fromStdString(bare.path()), Options(300ms));
    EXPECT_EQ(third.Claim(), Outcome::NoAnswer);
    // Once the holder is gone, the folder is free again.
    ::close(fd);
    SingleInstance fourth(QByteArray::fromStdString(bare.path()), Options(300ms));
    EXPECT_EQ(fourth.Claim(), Outcome::Primary);
}

TEST_F(SingleInstanceTest, ForeignMessagesAreRefusedAndTheRealOneStillWorks) {
    SingleInstance::Options options = Options();
    options.callerLimit = 300ms;
    SingleInstance first(QByteArray::fromStdString(folder_.path()), options);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.Claim(), Outcome::Primary);

    const QByteArray message = SingleInstance::kRaiseMessage;
    const std::vector<std::pair<const char*, QByteArray>> foreign = {
        {"nothing", QByteArray()},
        {"a word", "hello\n"},
        {"another version", "vigilo raise 2\n"},
        {"half of the message", message.left(5)},
        {"the message with more after it", message + "and more"},
        {"the message twice", message + message},
        {"a flood", QByteArray(1 << 20, 'x')},
    };
    for (const auto& [what, bytes] : foreign) {
        SCOPED_TRACE(what);
        QLocalSocket caller;
        caller.connectToServer(first.socketPath());
        ASSERT_TRUE(PumpUntil([&] { return caller.state() == QLocalSocket::ConnectedState; }));
        caller.write(bytes);
        QByteArray answer;
        // The caller is cut off: at once, or when its time is up.
        ASSERT_TRUE(PumpUntil(
            [&] {
                answer += caller.readAll();
                return caller.state() == QLocalSocket::UnconnectedState;
            },
            5s));
        EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
        EXPECT_EQ(raised, 0);
    }
    EXPECT_EQ(ClaimElsewhere(folder_.path()), Outcome::HandedOver);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, AFolderThatDoesNotExistCannotBeClaimed) {
    SingleInstance instance(QByteArray::fromStdString(folder_.file("missing")), Options());
    EXPECT_EQ(instance.Claim(), Outcome::Unavailable);
    EXPECT_FALSE(instance.error().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

// A data folder shared with a group: another member may remove the running
// one's vigilo.instance (or put a file of theirs in its place), and the next
// start then finds the folder's lock free. It must still hand over to the
// one that runs, never poll beside it.
TEST_F(SingleInstanceTest, ALockFileRemovedByAnotherGroupMemberStillHandsOver) {
    const OtherUser other;
    if (!other.available()) GTEST_SKIP() << other.reason();
    ASSERT_EQ(::chown(folder_.path().c_str(), ::geteuid(), other.gid()), 0);
    ASSERT_EQ(::chmod(folder_.path().c_str(), 02770), 0);
    const std::string lockFile = folder_.file(SingleInstance::kLockFileName);

    struct Case {
        const char* what;
        bool putTheirs;     // a file of theirs takes the removed one's name
        bool bringForward;  // a start from the menu, or a hidden one at login
    };
    const Case cases[] = {
        {"removed", false, true},
        {"removed, a hidden start", false, false},
        {"replaced by a file of theirs", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = StartProbe(folder_.path());
        ASSERT_TRUE(first->waitForLine("primary", 10s)) << first->output();

        // The other member of the group, as themselves.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(other.gid()) != 0 || ::setuid(other.uid()) != 0) ::_exit(10);
            if (::unlink(lockFile.c_str()) != 0) ::_exit(11);
            if (c.putTheirs) {
                const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0) ::_exit(12);
                ::close(fd);
            }
            ::_exit(0);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat st {};
        ASSERT_EQ(::stat(lockFile.c_str(), &st) == 0, c.putTheirs) << "the lock file was removed";

        {
            SingleInstance second(QByteArray::fromStdString(folder_.path()), Options(3s));
            EXPECT_EQ(second.Claim(c.bringForward), Outcome::HandedOver)
                << second.error().toStdString();
            EXPECT_FALSE(second.listening());
        }
        if (c.bringForward) {
            EXPECT_TRUE(first->waitForLine("raised", 10s)) << first->output();
        }
        first->signal(SIGTERM);
        ASSERT_TRUE(first->waitExit(10s));

        // Once the first has ended, a start here runs as ever.
        SingleInstance next(QByteArray::fromStdString(folder_.path()), Options());
        EXPECT_EQ(next.Claim(), Outcome::Primary) << next.error().toStdString();
    }
}

// Without a runtime directory the socket goes to <parent>/vigilo-<uid>, in a
// folder all may write to. Another user may make that name first; it is
// rightly refused, and the holder makes a private folder of its own there
// instead, says so once, and writes where it is into the lock file, so that a
// second start still finds it at once.
class SquattedFallbackTest : public SingleInstanceTest {
protected:
    void SetUp() override {
        SingleInstanceTest::SetUp();
        if (!other_.available()) GTEST_SKIP() << other_.reason();
        ASSERT_EQ(::chmod(shared_.path().c_str(), 01777), 0);
        ASSERT_EQ(::mkdir(squatted_.c_str(), 0755), 0);
        ASSERT_TRUE(other_.Own(squatted_));
    }

    SingleInstance::Options FallbackOptions(std::chrono::milliseconds answerLimit = 5s) const {
        SingleInstance::Options options;
        options.runtimeDirectory = QByteArray();
        options.fallbackParent = QString::fromStdString(shared_.path());
        options.answerLimit = answerLimit;
        return options;
    }

    // The squatter's folder is left as it was: theirs, and empty.
    void ExpectTheSquattedFolderUntouched() const {
        struct stat st {};
        ASSERT_EQ(::lstat(squatted_.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other_.uid());
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_TRUE(std::filesystem::is_empty(squatted_));
    }

    // The socket's folder, checked to be a private folder of this user's in
    // the shared parent, and the one the lock file names.
    std::string ExpectOwnFolder(const QString& socketPath) const {
        const std::string own =
            std::filesystem::path(socketPath.toStdString()).parent_path().string();
        EXPECT_NE(own, squatted_);
        EXPECT_EQ(std::filesystem::path(own).parent_path().string(), shared_.path());
        struct stat st {};
        EXPECT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(test::ReadFile(folder_.file(SingleInstance::kLockFileName)), own + "\n");
        return own;
    }

    test::OtherUser other_;
    TempDir shared_;
    const std::string squatted_ = shared_.file("vigilo-" + std::to_string(::geteuid()));
};

TEST_F(SquattedFallbackTest, ASecondStartHandsOverWithinASecond) {
    std::string own;
    {
        SingleInstance first(QByteArray::fromStdString(folder_.path()), FallbackOptions());
        int raised = 0;
        QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
        ASSERT_EQ(first.Claim(), Outcome::Primary) << first.error().toStdString();
        ASSERT_TRUE(first.listening()) << first.error().toStdString();
        // One line for the user, naming the refused folder and the one used.
        own = ExpectOwnFolder(first.socketPath());
        const std::string warning = first.warning().toStdString();
        EXPECT_NE(warning.find(squatted_), std::string::npos) << warning;
        EXPECT_NE(warning.find(own), std::string::npos) << warning;
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;

        // Another process, which gives up on the first after a second.
        auto second = StartFallbackProbe(folder_.path(), shared_.path(), 1s);
        std::optional<int> status;
        ASSERT_TRUE(PumpUntil([&] { return (status = second->waitExit(0ms)).has_value(); }, 20s));
        EXPECT_EQ(*status, 0) << second->output();
        EXPECT_EQ(second->output(), "handed-over\n");
        EXPECT_EQ(raised, 1);
    }
    // The private folder went with the socket.
    EXPECT_FALSE(std::filesystem::exists(own));
    ExpectTheSquattedFolderUntouched();

    // And the other way round: another process holds the folder, this one
    // comes second.
    auto holder = StartFallbackProbe(folder_.path(), shared_.path(), 5s);
    ASSERT_TRUE(holder->waitForLine("primary", 10s)) << holder->output();
    {
        SingleInstance second(QByteArray::fromStdString(folder_.path()), FallbackOptions(1s));
        EXPECT_EQ(second.Claim(), Outcome::HandedOver) << second.error().toStdString();
    }
    ASSERT_TRUE(holder->waitForLine("raised", 10s)) << holder->output();
    holder->signal(SIGTERM);
    ASSERT_TRUE(holder->waitExit(10s));
    ExpectTheSquattedFolderUntouched();
}

// A holder killed outright leaves its private folder behind; the next holder
// takes that one over rather than making another, and it goes at the end.
TEST_F(SquattedFallbackTest, AKilledHoldersFolderIsTakenOver) {
    auto killed = StartFallbackProbe(folder_.path(), shared_.path(), 5s);
    ASSERT_TRUE(killed->waitForLine("primary", 10s)) << killed->output();
    const auto recorded = test::ReadFile(folder_.file(SingleInstance::kLockFileName));
    ASSERT_TRUE(recorded.has_value() && !recorded->empty());
    const std::string left = recorded->substr(0, recorded->size() - 1);
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->waitExit(10s));
    ASSERT_TRUE(std::filesystem::is_directory(left));

    {
        SingleInstance next(QByteArray::fromStdString(folder_.path()), FallbackOptions());
        ASSERT_EQ(next.Claim(), Outcome::Primary) << next.error().toStdString();
        ASSERT_TRUE(next.listening()) << next.error().toStdString();
        EXPECT_EQ(ExpectOwnFolder(next.socketPath()), left);
        EXPECT_EQ(ClaimElsewhere(folder_.path(), FallbackOptions(1s)), Outcome::HandedOver);
    }
    EXPECT_FALSE(std::filesystem::exists(left));
    // Nothing else was made in the shared folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The lock file may name a private folder of another kind, such as the
// runtime directory an earlier start had: it is not taken over, and so not
// removed at the end.
TEST_F(SquattedFallbackTest, ARecordedFolderOfAnotherKindIsLeftAlone) {
    TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    test::WriteFile(folder_.file(SingleInstance::kLockFileName), runtime.path() + "\n");
    ::chmod(folder_.file(SingleInstance::kLockFileName).c_str(), 0600);
    {
        SingleInstance first(QByteArray::fromStdString(folder_.path()), FallbackOptions());
        ASSERT_EQ(first.Claim(), Outcome::Primary) << first.error().toStdString();
        EXPECT_NE(ExpectOwnFolder(first.socketPath()), runtime.path());
    }
    EXPECT_TRUE(std::filesystem::is_directory(runtime.path()));
}

// Where the socket goes when no directory is given.
struct DirectoryCase {
    const char* name;
    // Prepares the runtime directory and gives $XDG_RUNTIME_DIR's value.
    std::function<std::string(const TempDir& place)> runtime;
    // Prepares <place>/tmp/vigilo-<uid> before the call, if at all.
    std::function<void(const std::string& fallback)> fallback;
    enum { Runtime, Fallback, None } expected;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) {
    *os << c.name;
}

class PrivateDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

std::string PrivateRuntime(const TempDir& place) {
    std::filesystem::create_directory(place.file("run"));
    ::chmod(place.file("run").c_str(), 0700);
    return place.file("run");
}

TEST_P(PrivateDirectoryTest, OnlyADirectoryNobodyElseCanEnter) {
    TempDir place;
    std::filesystem::create_directory(place.file("tmp"));
    const std::string runtime = GetParam().runtime(place);
    const std::string fallback = place.file("tmp/vigilo-" + std::to_string(::geteuid()));
    if (GetParam().fallback) GetParam().fallback(fallback);

    const std::optional<QString> chosen = SingleInstance::PrivateDirectory(
        QByteArray::fromStdString(runtime), QString::fromStdString(place.file("tmp")));
    switch (GetParam().expected) {
        case DirectoryCase::Runtime:
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->toStdString(), runtime);
            break;
        case DirectoryCase::Fallback: {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->toStdString(), fallback);
            struct stat st {};
            ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            break;
        }
        case DirectoryCase::None:
            EXPECT_FALSE(chosen) << chosen->toStdString();
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, PrivateDirectoryTest,
    ::testing::Values(
        DirectoryCase{"PrivateRuntimeDirectory", PrivateRuntime, nullptr, DirectoryCase::Runtime},
        DirectoryCase{"UnsetRuntimeDirectory", [](const TempDir&) { return std::string(); },
                      nullptr, DirectoryCase::Fallback},
        DirectoryCase{"RelativeRuntimeDirectory", [](const TempDir&) { return std::string("run"); },
                      nullptr, DirectoryCase::Fallback},
        DirectoryCase{"MissingRuntimeDirectory", [](const TempDir& p) { return p.file("nowhere"); },
                      nullptr, DirectoryCase::Fallback},
        DirectoryCase{"RuntimeDirectoryOthersCanEnter",
                      [](const TempDir& p) {
                          const std::string run = PrivateRuntime(p);
                          ::chmod(run.c_str(), 0755);
                          return run;
                      },
                      nullptr, DirectoryCase::Fallback},
        DirectoryCase{"RuntimeDirectoryTooDeepForASocket",
                      [](const TempDir& p) {
                          std::string run = PrivateRuntime(p) + "/" + std::string(90, 'd');
                          std::filesystem::create_directory(run);
                          ::chmod(run.c_str(), 0700);
                          return run;
                      },
                      nullptr, DirectoryCase::Fallback},
        DirectoryCase{"FallbackLeftOpenIsClosed", [](const TempDir&) { return std::string(); },
                      [](const std::string& f) {
                          std::filesystem::create_directory(f);
                          ::chmod(f.c_str(), 0777);
                      },
                      DirectoryCase::Fallback},
        DirectoryCase{"FallbackIsASymlink", [](const TempDir&) { return std::string(); },
                      [](const std::string& f) {
                          std::filesystem::create_directory(f + "-real");
                          ::chmod((f + "-real").c_str(), 0700);
                          std::filesystem::create_directory_symlink(f + "-real", f);
                      },
                      DirectoryCase::None},
        DirectoryCase{"FallbackIsAFile", [](const TempDir&) { return std::string(); },
                      [](const std::string& f) { std::ofstream(f) << "x"; }, DirectoryCase::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
