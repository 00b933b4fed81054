// Descriptors of ours never reach another program: libcurl's connections
// are close-on-exec, and the browser, started through the real xdg-open with
// a stand-in behind $BROWSER (fd_lister), holds the standard streams only.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Descriptors.h"
#include "platform/HttpClient.h"
#include "platform/OpenInBrowser.h"
#include "tests/support/Files.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// The port at one end of a TCP socket; nothing for any other descriptor.
std::optional<uint16_t> Port(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0 || address.sin_family != AF_INET) return std::nullopt;
    return ntohs(address.sin_port);
}

bool CloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class DescriptorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        checker_.setHandler([](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "17"};
        });
        test::SendOpenedPagesTo(FD_LISTER);
        ::setenv("VIGILO_TEST_BROWSER_LOG", log().c_str(), 1);
    }
    void TearDown() override {
        // Never leave the stand-in browser waiting.
        std::ofstream(log() + ".release").put('\n');
        ::unsetenv("BROWSER");
        ::unsetenv("VIGILO_TEST_BROWSER_LOG");
    }
    std::string log() const { return browser_.file("browser.log"); }

    // The client's descriptor of its kept-alive connection to the checker.
    std::optional<int> ConnectionToChecker() const {
        for (const int fd : OpenDescriptors())
            if (Port(fd, true) == checker_.port()) return fd;
        return std::nullopt;
    }

    TempDir browser_;
    LocalHttpServer checker_;
};

// Every descriptor the client made for its requests, its connection and
// libcurl's own socketpair among them, is close-on-exec. (The checker's
// side of the connection lives in this process too: it is not the client's.)
TEST_F(DescriptorsTest, EveryDescriptorOfTheHttpClientIsCloseOnExec) {
    const std::vector<int> before = OpenDescriptors();
    HttpClient client;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(client.Get(checker_.url("/count")).ok);
    ASSERT_EQ(checker_.connections(), 1u) << "the connection was not kept alive";
    ASSERT_TRUE(ConnectionToChecker().has_value());

    int made = 0;
    for (const int fd : OpenDescriptors()) {
        if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
        if (Port(fd, false) == checker_.port()) continue;
        ++made;
        EXPECT_TRUE(CloseOnExec(fd)) << "descriptor " << fd << " is inherited by a new program";
    }
    EXPECT_GE(made, 1);
}

// The page opener with everything a running Vigilo may hold open: the kept-
// alive checker connection, and a descriptor some library opened without
// close-on-exec. The browser sees the address as one argument and the
// standard streams only; the call returns while the browser still runs, and
// no child of ours is left behind, running or dead.
TEST_F(DescriptorsTest, TheBrowserGetsTheStandardStreamsAndNothingElse) {
    HttpClient client;
    ASSERT_TRUE(client.Get(checker_.url("/count")).ok);
    const std::optional<int> connection = ConnectionToChecker();
    ASSERT_TRUE(connection.has_value());
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    ASSERT_FALSE(CloseOnExec(inheritable));

    const std::string address = "http://forum.example/index.php?act=ST&t=345&f=3&s=a b;$(x)`y`";
    ASSERT_TRUE(OpenInBrowser(QString::fromStdString(address)));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log()).has_value(); }, 30s)) << "no browser started";
    const std::string seen = *ReadFile(log());
    EXPECT_EQ(seen, "address " + address + "\narguments 1\ndescriptors 0 1 2\n");

    // Still running: nothing waited for it. Released, it ends and is reaped by others.
    std::ofstream(log() + ".release").put('\n');
    EXPECT_TRUE(WaitFor([&] { return ReadFile(log()).value_or("").ends_with("ended\n"); }, 30s));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of ours is left";

    // The connection still serves.
    EXPECT_TRUE(client.Get(checker_.url("/count")).ok);
    EXPECT_EQ(checker_.connections(), 1u);
    ::close(inheritable);
}

TEST_F(DescriptorsTest, NoOpenerOnThePathIsAFailureAndLeavesNoChild) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", browser_.path().c_str(), 1);
    EXPECT_FALSE(OpenInBrowser(QStringLiteral("http://forum.example/")));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_FALSE(ReadFile(log()).has_value());
}

}  // namespace
}  // namespace vigilo::test
