// The reference PHP checker (tools/checker) under PHP's own web server, with
// a SQLite database made here: the answers Vigilo reads, hostile topic
// variables, and failures that must be failed requests, not missing topics.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checking/CheckerProtocol.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/tools/DemoSettings.h"
#include "tests/tools/TestProcess.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Config() writes it between single quotes into PHP source, so it must contain no quote or
// backslash. The failure test also passes it as a charset name, to force it into an error message,
// and then searches the server's log for it.
constexpr const char* kPassword = "s3cret-Passw0rd";

// A port that was free a moment ago.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, which asks the kernel to pick an unused port; getsockname then
    // reads back which one it picked. If either call fails, the result stays -1.
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed by now, so another process can take the port before the caller binds
    // it. CheckerSite therefore treats the number as a guess and tries again.
    return port;
}

// Makes the sample settings' topics table from JSON rows [number, title,
// replies], every topic visible; a title "hex:..." is stored as those raw bytes.
constexpr const char* kSetupScript = R"php(<?php
$db = new PDO('sqlite:' . $argv[1], null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$db->exec('CREATE TABLE topics (number INTEGER PRIMARY KEY, title TEXT, replies INTEGER,
                                visible INTEGER)');
$insert = $db->prepare('INSERT INTO topics VALUES (?, ?, ?, 1)');
foreach (json_decode(file_get_contents($argv[2]), true) as [$number, $title, $replies]) {
    if (is_string($title) && strncmp($title, 'hex:', 4) === 0) $title = hex2bin(substr($title, 4));
    $insert->execute([$number, $title, $replies]);
}
)php";

// Prints the number of rows of the topics table.
constexpr const char* kCountScript = R"php(<?php
$db = new PDO('sqlite:' . $argv[1], null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
echo $db->query('SELECT COUNT(*) FROM topics')->fetchColumn(), "\n";
)php";

// The tests rely on these numbers: there is no topic 0 or 8, topic 3 has an empty title, topic 5 a
// character Windows-1251 lacks, and topic 7's place is taken by the largest 32-bit signed number.
// Topic 6 holds raw bytes, which JSON could not carry as text. TopicRows() must find seven rows,
// so adding one here changes that expectation too.
constexpr const char* kRows = R"json([
    [1, "Привет, мир", 5],
    [2, "Tom & \"Jerry\" <b>", 0],
    [3, "", 7],
    [4, "Tom &amp; Jerry &quot;x&quot; &#1055;", 2],
    [5, "Звезда ★", 3],
    [6, "hex:cff0e8e2e5f2", 9],
    [2147483647, "Последняя", 1]
])json";

// The checker and a configuration in forums/ of a site of their own, served
// by `php -S` on a free port, where Vigilo's default address looks.
class CheckerSite {
public:
    // Builds the site and returns only once the server has answered a request; otherwise it throws
    // with the server's log. `root` must not already hold a checker, because copy_file throws when
    // the target exists. The log is written beside the root, not inside it, so it is not among the
    // files served.
    CheckerSite(const std::string& php, const std::string& root, const std::string& config)
        : dir_(root) {
        const std::string forums = dir_ + "/forums";
        std::filesystem::create_directories(forums);
        std::filesystem::copy_file(std::string(VIGILO_CHECKER_DIR) + "/post_test.php",
                                   forums + "/post_test.php");
        // An empty string leaves the configuration file out altogether, which is how the "no
        // configuration" case is made.
        if (!config.empty()) WriteFile(forums + "/post_test.config.php", config);
        // Another process may grab the port between FreePort() and PHP's own bind, so a start that
        // fails is repeated with a new port, five times at most.
        for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
            const int port = FreePort();
            auto server = std::make_unique<TestProcess>(
                std::vector<std::string>{php, "-S", "127.0.0.1:" + std::to_string(port), "-t",
                                         dir_},
                dir_ + ".log");
            if (WaitForServer(*server, port)) {
                // Only a server that has answered is kept, so a set server_ also ends the loop and
                // means that origin_ is valid.
                server_ = std::move(server);
                origin_ = "http://127.0.0.1:" + std::to_string(port);
            }
        }
        if (!server_)
            throw std::runtime_error("php -S did not start:\n" +
                                     ReadFile(dir_ + ".log").value_or(""));
    }

    const std::string& origin() const { return origin_; }
    std::string checkerUrl() const { return origin_ + "/forums/post_test.php"; }
    int port() const { return std::stoi(origin_.substr(origin_.rfind(':') + 1)); }
    // What PHP's server logged, the script's error_log lines included.
    std::string log() const { return ReadFile(dir_ + ".log").value_or(""); }

private:
    // Polls until the server answers, its process ends or 10 s pass. An early exit is reported at
    // once, so the next attempt need not wait out the time limit.
    static bool WaitForServer(TestProcess& server, int port) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (!server.running()) return false;  // the port was taken after all
            httplib::Client probe("127.0.0.1", port);
            probe.set_connection_timeout(1);
            // Any HTTP reply will do, a 404 included: the result is false only when no response
            // came. The site has no page at "/", so a check for status 200 would never succeed.
            if (probe.Get("/")) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string dir_;
    std::string origin_;
    std::unique_ptr<TestProcess> server_;
};

class PhpCheckerTest : public ::testing::Test {
protected:
    // A machine without PHP skips these tests, but a PHP that lacks a needed module fails them.
    // Each test fills a database in its own fixture's directory, since the setup script creates
    // the table and would fail on one that exists.
    void SetUp() override {
        php_ = TestProcess::Find("php");
        if (php_.empty())
            GTEST_SKIP() << "php is not installed; tools/install-deps.sh installs php-cli, "
                            "php-sqlite3 and php-mbstring";
        ASSERT_EQ(TestProcess::Run({php_, "-m"}, dir_.file("modules.txt")), 0);
        const std::string modules = ReadFile(dir_.file("modules.txt")).value_or("");
        // The newline makes the name match only at the end of a line in the list, so a longer
        // module name that merely begins with it does not count.
        for (const char* module : {"PDO", "pdo_sqlite", "mbstring"})
            ASSERT_NE(modules.find(std::string(module) + "\n"), std::string::npos)
                << "php lacks " << module << "; run tools/install-deps.sh";

        WriteFile(dir_.file("setup.php"), kSetupScript);
        WriteFile(dir_.file("rows.json"), kRows);
        WriteFile(dir_.file("count.php"), kCountScript);
        ASSERT_EQ(
            TestProcess::Run({php_, dir_.file("setup.php"), database(), dir_.file("rows.json")},
                             dir_.file("setup.log")),
            0)
            << ReadFile(dir_.file("setup.log")).value_or("");
    }

    std::string database() const { return dir_.file("forum.db"); }

    // The sample settings, their queries included, on the test database;
    // `extra` adds or overrides settings.
    std::string Config(const std::string& extra = {}, const std::string& db = {}) const {
        // The generated file loads the sample from the source directory and replaces single keys.
        // `extra` comes last because the later of two equal keys wins in a PHP array, so it can
        // override even the dsn and password set here. It must consist of whole array entries,
        // each ending in a comma.
        return "<?php\nreturn array_replace(require '" VIGILO_CHECKER_DIR
               "/post_test.config.php', [\n"
               "    'dsn' => 'sqlite:" +
               (db.empty() ? database() : db) +
               "',\n"
               "    'password' => '" +
               kPassword + "',\n" + extra + "]);\n";
    }

    // The counter gives each site of a test its own directory and log (site1, site2 and so on), so
    // two can run side by side. The server belongs to the returned object, so the caller must hold
    // it while sending requests.
    std::unique_ptr<CheckerSite> Site(const std::string& config) {
        return std::make_unique<CheckerSite>(php_, dir_.file("site" + std::to_string(++sites_)),
                                             config);
    }

    // Counts through PHP, in a process separate from the checker's server. A failed script gives
    // -1, which no real count can equal; otherwise stoi reads the digits and stops at the newline.
    int TopicRows() {
        const std::string out = dir_.file("rows.txt");
        if (TestProcess::Run({php_, dir_.file("count.php"), database()}, out) != 0) return -1;
        return std::stoi(ReadFile(out).value_or(""));
    }

    TempDir dir_;
    std::string php_;
    HttpClient http_;
    int sites_ = 0;
};

// The body is compared byte for byte, so Cyrillic expectations are spelled as Windows-1251
// escapes, not as the UTF-8 of this source.
struct AnswerCase {
    const char* query;
    std::string body;
};

// Pins the edges of what counts as a topic number: a leading zero is accepted ("01" is topic 1),
// 2147483647 is found, and 2147483648, one past the 32-bit range, is answered as missing, not as
// an error. The order of the variables does not matter.
TEST_F(PhpCheckerTest, AnswersForExistingAndMissingTopics) {
    const auto site = Site(Config());
    const std::vector<AnswerCase> cases = {
        {"post_id=1&how_many", "5"},
        {"post_id=2&how_many", "0"},
        {"post_id=3&how_many", "7"},
        {"post_id=2147483647&how_many", "1"},
        {"post_id=01&how_many", "5"},
        {"how_many&post_id=1", "5"},
        {"post_id=8&how_many", "-1"},
        {"post_id=0&how_many", "-1"},
        {"post_id=2147483648&how_many", "-1"},
        // "Привет, мир" in Windows-1251; markup characters go out as they are.
        {"post_id=1&name", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
        {"post_id=2&name", "Tom & \"Jerry\" <b>"},
        {"post_id=4&name", "Tom &amp; Jerry &quot;x&quot; &#1055;"},
        // A character Windows-1251 lacks becomes '?'.
        {"post_id=5&name", "\xC7\xE2\xE5\xE7\xE4\xE0 ?"},
        // An empty title is not a missing topic: a blank.
        {"post_id=3&name", " "},
        {"post_id=8&name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpResponse response = http_.Get(site->checkerUrl() + "?" + c.query);
        EXPECT_TRUE(response.ok) << response.status << " " << response.error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
    }

    // Asked again with a plain client to see the headers. PHP adds X-Powered-By by default, so its
    // absence has to be brought about.
    httplib::Client client("127.0.0.1", site->port());
    const auto result = client.Get("/forums/post_test.php?post_id=1&how_many");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=windows-1251");
    EXPECT_FALSE(result->has_header("X-Powered-By"));
}

// Vigilo's own requests with its default settings, read by its own rules.
TEST_F(PhpCheckerTest, VigiloReadsTheAnswers) {
    const auto site = Site(Config());
    WatchState state;
    state.settings = DefaultSettingsAt(site->origin());

    // A missing topic is a value, -1, while a failed request is an empty optional; comparing with
    // the number tells the two apart.
    EXPECT_EQ(QueryCount(http_, state, 1), 5);
    EXPECT_EQ(QueryCount(http_, state, 8), -1);
    EXPECT_EQ(QueryCount(http_, state, -1), -1);
    const auto name = QueryName(http_, state, 1);
    ASSERT_TRUE(name);
    ASSERT_TRUE(ReadTitle(*name));
    EXPECT_EQ(FromCp1251(*ReadTitle(*name)).toStdString(), "Привет, мир");
    // The blank sent for topic 3 reads as an empty title, whereas the empty body for topic 8 reads
    // as no title. In both cases QueryName itself has a value, because the request succeeded.
    const auto empty = QueryName(http_, state, 3);
    ASSERT_TRUE(empty);
    EXPECT_EQ(ReadTitle(*empty), "");
    const auto missing = QueryName(http_, state, 8);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(ReadTitle(*missing));
}

// Several of these, such as "1.0", "1e0", "%201" and "%2B1", become 1 under PHP's loose number
// conversion. Topic 1 exists with 5 replies, so a checker that converted them would answer "5"
// instead of "-1" and be caught.
TEST_F(PhpCheckerTest, HostileTopicVariablesAreMissingTopics) {
    const auto site = Site(Config());
    const std::vector<std::string> variables = {
        "post_id=abc",
        "post_id=1%20OR%201%3D1",
        "post_id=1%20OR%201=1",
        "post_id=1%3B%20DROP%20TABLE%20topics",
        "post_id=1%27%3B%20DROP%20TABLE%20topics%3B--",
        "post_id=(SELECT%20MAX(number)%20FROM%20topics)",
        "post_id=99999999999999999999",
        "post_id=-1",
        "post_id=%2B1",
        "post_id=",
        "post_id[]=1",
        "post_id%5B%5D=1",
        "post_id[a]=1",
        "",
        "post_id=1.0",
        "post_id=1e0",
        "post_id=0x1",
        "post_id=%201",
        "post_id=1%0A",
        "post_id=1%00",
        "post_id=" + std::string(3000, '1'),
    };
    for (const auto& variable : variables) {
        // The last variable is over 3000 characters long, so the trace is cut.
        SCOPED_TRACE(variable.substr(0, 60));
        const HttpResponse count = http_.Get(site->checkerUrl() + "?" + variable + "&how_many");
        EXPECT_EQ(count.status, 200);
        EXPECT_EQ(count.body, "-1");
        const HttpResponse name = http_.Get(site->checkerUrl() + "?" + variable + "&name");
        EXPECT_EQ(name.status, 200);
        EXPECT_EQ(name.body, "");
    }
    // The table is still there, whole.
    EXPECT_EQ(TopicRows(), 7);
    EXPECT_EQ(http_.Get(site->checkerUrl() + "?post_id=1&how_many").body, "5");
}

// With no question the reply is a 400 with an empty body, not a "-1" that would read as a deleted
// topic. "names" shows that a variable merely beginning like a question is not one.
TEST_F(PhpCheckerTest, AQuestionIsNeeded) {
    const auto site = Site(Config());
    for (const char* query : {"?post_id=1", "?post_id=1&names", ""}) {
        SCOPED_TRACE(query);
        const HttpResponse response = http_.Get(site->checkerUrl() + query);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(PhpCheckerTest, DecodesTitlesAsConfigured) {
    const auto site = Site(Config("    'title_is_html' => true,\n"));
    // Entities are decoded before the conversion to Windows-1251: &#1055; is the letter П, 15
    // places after А (1040), and А is 0xC0 there, so it goes out as 0xCF. Without the setting the
    // same title is sent with its entities intact.
    EXPECT_EQ(http_.Get(site->checkerUrl() + "?post_id=4&name").body, "Tom & Jerry \"x\" \xCF");
    // Topic 6 is stored as Windows-1251 bytes, so once the charset is declared they come out
    // unchanged.
    const auto cp1251 = Site(Config("    'db_charset' => 'Windows-1251',\n"));
    EXPECT_EQ(http_.Get(cp1251->checkerUrl() + "?post_id=6&name").body, "\xCF\xF0\xE8\xE2\xE5\xF2");
}

struct FailureCase {
    const char* what;
    std::string config;  // empty: no configuration file at all
    // A fragment that the server's log must contain, which shows that the request failed for the
    // intended reason and not for another.
    const char* logged;
    bool titleFails = true;  // false: only the count query is broken
};

// A failure is a non-2xx reply, so that Vigilo leaves its topics as they
// were; "-1" would report every watched topic deleted.
TEST_F(PhpCheckerTest, FailuresAre503AndTheLogKeepsNoSecret) {
    // The two database cases fail at different points: SQLite creates a missing empty.db on
    // opening, so only the query fails, while a file in a missing directory cannot be opened at
    // all. A count query without :topic fails the title question too, but one that returns text
    // fails only the count, as its result has to be seen first.
    const std::vector<FailureCase> cases = {
        {"no table", Config({}, dir_.file("empty.db")), "no such table"},
        {"no configuration", "", "cannot read post_test.config.php"},
        {"configuration with a syntax error", "<?php return [", "ParseError"},
        {"configuration that is no array", "<?php return 5;", "does not return an array"},
        {"query without :topic",
         Config("    'count_query' => 'SELECT replies FROM topics WHERE number = 1',\n"), ":topic"},
        {"count that is no number",
         Config("    'count_query' => 'SELECT title FROM topics WHERE number = :topic',\n"),
         "not a count", false},
        {"unknown charset", Config("    'db_charset' => 'KOI-9',\n"), "KOI-9"},
        {"persistent that is no truth value", Config("    'persistent' => 'yes',\n"),
         "'persistent' must be true or false"},
        // A message that would carry the password carries *** instead.
        {"password in a message", Config("    'db_charset' => '" + std::string(kPassword) + "',\n"),
         "valid encoding, \"***\" given"},
        {"unreachable database", Config({}, dir_.file("no/such/dir/x.db")), "PDOException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new site for each case gives it a log of its own, so a message left by an earlier case
        // cannot satisfy the search below.
        const auto site = Site(c.config);
        const HttpResponse count = http_.Get(site->checkerUrl() + "?post_id=1&how_many");
        EXPECT_EQ(count.status, 503);
        EXPECT_EQ(count.body, "");
        const HttpResponse name = http_.Get(site->checkerUrl() + "?post_id=1&name");
        EXPECT_EQ(name.status, c.titleFails ? 503 : 200);
        if (c.titleFails) {
            EXPECT_EQ(name.body, "");
        }
        // Vigilo sees a failed request, not a deleted topic.
        WatchState state;
        state.settings = DefaultSettingsAt(site->origin());
        // This checks that the optional is empty. A returned -1 would count as true and fail here,
        // which is the distinction the test exists for.
        EXPECT_FALSE(QueryCount(http_, state, 1));

        // Read after all three requests, so the search for the password covers what each of them
        // logged.
        const std::string log = site->log();
        EXPECT_NE(log.find("post_test.php: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vigilo::test
