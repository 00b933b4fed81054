/*
 * Checks the talk with the checker: first the plain rules for reading a count, reading a title and
 * building the address, then whole requests over the loopback. CheckerExchange points the settings
 * at its own LocalHttpServer; a test scripts the reply with answer(), calls QueryCount, QueryName
 * or AskCount, and compares both the result and the requests the server recorded. The settings
 * live in WatchState and are read anew for each request, so a change made between two calls shows
 * in the second. Proxies and ports that refuse, drop or stall stand in for the failures. The last
 * test covers the local server itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checking/CheckerProtocol.h"
#include "platform/AbortSignal.h"
#include "platform/HttpClient.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/ForwardProxy.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RefusingPort.h"
#include "watch/FieldText.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr const char* kCheckerPath = "/forums/post_test.php";

// Sets just the four fields the request address is built from. The proxy fields are left alone, so
// a test that wants a proxy calls UseProxy as well.
void UseDefaults(SSetupInfo& settings, const std::string& checkerUrl) {
    SetFieldText(settings.checkerUrl, checkerUrl);
    SetFieldText(settings.postVar, "post_id");
    SetFieldText(settings.nameKey, "name");
    SetFieldText(settings.countKey, "how_many");
}

// Takes no lock, so the caller must hold watchLock wherever another thread may read the settings.
// An empty host means no proxy, and the port is stored unchecked, which lets tests put in values
// above 65535.
void UseProxy(SSetupInfo& settings, const std::string& host, uint32_t port, const std::string& user,
              const std::string& password) {
    SetFieldText(settings.proxyHost, host);
    settings.proxyPort = port;
    SetFieldText(settings.proxyUser, user);
    SetFieldText(settings.proxyPassword, password);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A set drops order and repeats, and comparing it whole also catches a header that should not have
// been sent.
std::set<std::string> HeaderNames(const Request& request) {
    std::set<std::string> names;
    for (const auto& header : request.headers) names.insert(header.first);
    return names;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set at all. The destructor then unsets it, because setting
    // it to an empty text would not restore that state.
    std::optional<std::string> old_;
};

// ---- the count rule -------------------------------------------------------

struct CountCase {
    // A std::string and not a char pointer, so that a body can hold a NUL byte: the cases give the
    // length 3 for "17" with a NUL beside it.
    std::string body;
    int32_t expected;
};

// Leading spaces are skipped, but no other blank and nothing after the digits is allowed.
// Hexadecimal takes a prefix and no sign, and fills 32 bits as a pattern: $FFFFFFFE is -2, while
// $100000000 needs a 33rd bit and gives -1. The result -1 therefore has two sources, a real "-1"
// and a body that is no valid count.
TEST(CountRule, ReadsEveryBodyByTheRule) {
    const CountCase cases[] = {
        {"17", 17},
        {"  17", 17},
        {"+17", 17},
        {"017", 17},
        {"0", 0},
        {"-0", 0},
        {"-5", -5},
        {"-1", -1},
        {"2147483647", kInt32Max},
        {"2147483648", -1},
        {"-2147483648", kInt32Min},
        {"-2147483649", -1},
        {"00000000000000000000017", 17},
        {"99999999999999999999999999999", -1},
        {"-99999999999999999999999999999", -1},
        // hexadecimal, unsigned, taken as a 32-bit pattern
        {"$11", 17},
        {"x11", 17},
        {"X11", 17},
        {"0x11", 17},
        {"0X11", 17},
        {"  $11", 17},
        {"$ff", 255},
        {"0xAbC", 0xABC},
        {"$7FFFFFFF", kInt32Max},
        {"$80000000", kInt32Min},
        {"$FFFFFFFE", -2},
        {"$FFFFFFFF", -1},
        {"0x00000000000000011", 17},
        {"$100000000", -1},
        {"0xFFFFFFFFFFFFFFFFFFFFFFFF", -1},
        // not a whole number
        {"", -1},
        {"   ", -1},
        {"17 ", -1},
        {"17\n", -1},
        {"17\r\n", -1},
        {"\t17", -1},
        {"\n17", -1},
        {"1.0", -1},
        {"1e3", -1},
        {"17abc", -1},
        {"abc", -1},
        {"FFFFFFFF", -1},
        {"-", -1},
        {"+", -1},
        {"+-1", -1},
        {"- 1", -1},
        {"0x", -1},
        {"$", -1},
        {"x", -1},
        {"0x1g", -1},
        {"0xx11", -1},
        {"00x11", -1},
        {"-$11", -1},
        {"+0x11", -1},
        {"$-1", -1},
        {"$ 11", -1},
        {std::string("17\0", 3), -1},
        {std::string("\0"
                     "17",
                     3),
         -1},
        {"\xd9\xa1\xd9\xa7", -1},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(ReadCount(c.body), c.expected) << "body \"" << c.body << "\"";
}

// ---- the title rule -------------------------------------------------------

TEST(TitleRule, EmptyBodyMeansNoSuchTopic) {
    // Only a body of no bytes means this. A body of blanks is trimmed to an empty title, which is
    // still a title, as the next test shows.
    EXPECT_EQ(ReadTitle(""), std::nullopt);
}

// Trimming goes by byte code at both ends, NUL included, and leaves inner blanks alone. The codes
// 0x7F and 0xA0 are above 32 and stay. The text comes back in its own encoding, byte for byte.
TEST(TitleRule, TrimsCodesUpTo32AndKeepsTheRest) {
    const std::string cp1251Title = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0";  // "Привет, мир"
    const std::pair<std::string, std::string> cases[] = {
        {"  A title\r\n", "A title"},
        {"   ", ""},
        {"\r\n", ""},
        {"a  b", "a  b"},
        {std::string("\0\x01\x1f"
                     "x\0",
                     5),
         "x"},
        {"\x7f"
         "x\x7f",
         "\x7f"
         "x\x7f"},
        {"\xa0"
         "x\xa0",
         "\xa0"
         "x\xa0"},  // no-break space in Windows-1251 is not a blank
        {"\t" + cp1251Title + " ", cp1251Title},
    };
    for (const auto& [body, title] : cases) EXPECT_EQ(ReadTitle(body), title) << body;
}

TEST(TitleRule, CutsLongTitlesToTheRecordField) {
    const std::string longTitle(300, 'T');
    // Trimming must come before the cut. Were it the other way round, the two leading spaces would
    // use up room and the title would come out two bytes short.
    const std::optional<std::string> title = ReadTitle("  " + longTitle + "\n");
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, longTitle.substr(0, kMaxTitleBytes));
    SPostInfo record{};
    // Storing the title and reading it back shows that kMaxTitleBytes fits the record's field
    // without a second cut.
    SetFieldText(record.name, *title);
    EXPECT_EQ(FieldText(record.name), *title);
}

// ---- the request address --------------------------------------------------

TEST(RequestAddress, FormsAddressVariableTopicAndBareKey) {
    // The form is address, "?", variable, "=", topic, "&", key, and the key has no "=" after it.
    // The topic is written as a signed number, so even the smallest int32_t keeps its minus sign.
    SSetupInfo settings;
    UseDefaults(settings, "http://checker.example/forums/post_test.php");
    struct Case {
        int32_t topic;
        CheckerKey key;
        std::string expected;
    };
    const Case cases[] = {
        {123, CheckerKey::Count,
         "http://checker.example/forums/post_test.php?post_id=123&how_many"},
        {123, CheckerKey::Name, "http://checker.example/forums/post_test.php?post_id=123&name"},
        {-5, CheckerKey::Count, "http://checker.example/forums/post_test.php?post_id=-5&how_many"},
        {0, CheckerKey::Name, "http://checker.example/forums/post_test.php?post_id=0&name"},
        {kInt32Max, CheckerKey::Count,
         "http://checker.example/forums/post_test.php?post_id=2147483647&how_many"},
        {kInt32Min, CheckerKey::Count,
         "http://checker.example/forums/post_test.php?post_id=-2147483648&how_many"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildRequestAddress(settings, c.topic, c.key), c.expected);
}

// A key such as "k=v&x" goes in unchanged and so acts as further query parameters.
TEST(RequestAddress, TakesTextsAsTheyAreAndEscapesNothing) {
    SSetupInfo settings;
    SetFieldText(settings.checkerUrl, "http://h/a b.php");
    SetFieldText(settings.postVar, "\xf2\xe5\xec\xe0");  // "тема"
    SetFieldText(settings.countKey, "k=v&x");
    // An empty key is not left out together with its separator: the address then ends in "&".
    SetFieldText(settings.nameKey, "");
    EXPECT_EQ(BuildRequestAddress(settings, 9, CheckerKey::Count),
              "http://h/a b.php?\xf2\xe5\xec\xe0=9&k=v&x");
    EXPECT_EQ(BuildRequestAddress(settings, 9, CheckerKey::Name),
              "http://h/a b.php?\xf2\xe5\xec\xe0=9&");
}

// Each field is filled to its last byte, so there is no NUL to stop at and the reader must go by
// the size of the array. The expected text shows the sizes: 512 for the address and 100 for each
// of the other two.
TEST(RequestAddress, FieldsWithoutTerminatorAreReadToTheirEnd) {
    SSetupInfo settings;
    std::memset(settings.checkerUrl, 'u', sizeof settings.checkerUrl);
    std::memset(settings.postVar, 'p', sizeof settings.postVar);
    std::memset(settings.countKey, 'k', sizeof settings.countKey);
    EXPECT_EQ(BuildRequestAddress(settings, 1, CheckerKey::Count),
              std::string(512, 'u') + "?" + std::string(100, 'p') + "=1&" + std::string(100, 'k'));
}

// ---- against a real checker server ---------------------------------------

class CheckerExchange : public ::testing::Test {
protected:
    CheckerExchange() {
        UseDefaults(state.settings, srv.url(kCheckerPath));
        // Set explicitly, because the header test expects exactly this Accept value.
        http.setAccept("text/plain");
    }

    // Replaces the earlier reply. The reply is captured by value, so every later request to this
    // path gets the same one until the next call.
    void answer(Reply reply) {
        srv.setHandler(kCheckerPath, [reply](const Request&) { return reply; });
    }

    // The order of the members matters at the end: the client is declared last and so destroyed
    // first, while the server it may still have a connection to is there.
    LocalHttpServer srv;
    WatchState state;
    HttpClient http;
};

// The same body serves both calls: QueryCount reads "17" as a number and QueryName hands it on as
// text. The targets show that a negative topic reaches the server unchanged.
TEST_F(CheckerExchange, SendsExactlyTheRequestAddress) {
    answer({200, "17"});
    EXPECT_EQ(QueryCount(http, state, 123), 17);
    EXPECT_EQ(QueryName(http, state, -5), "17");
    const std::vector<Request> seen = srv.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/forums/post_test.php?post_id=123&how_many");
    EXPECT_EQ(seen[1].target, "/forums/post_test.php?post_id=-5&name");
}

// The bytes above 0x7F must arrive as they are and not as percent escapes, so the query is
// compared byte for byte.
TEST_F(CheckerExchange, SendsWindows1251TextsUnescaped) {
    SetFieldText(state.settings.postVar, "\xf2\xe5\xec\xe0");
    SetFieldText(state.settings.countKey, "\xf1\xea\xee\xeb\xfc\xea\xee");
    answer({200, "3"});
    EXPECT_EQ(QueryCount(http, state, 42), 3);
    const std::vector<Request> seen = srv.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "\xf2\xe5\xec\xe0=42&\xf1\xea\xee\xeb\xfc\xea\xee");
}

// A line break inside a setting would end the request line and let the rest pass for a header. CR
// and LF together, LF alone and CR alone each make the request fail before anything reaches the
// server.
TEST_F(CheckerExchange, ControlCharactersCannotSmuggleHeadersIn) {
    answer({200, "17"});
    for (const char* key :
         {"how_many HTTP/1.1\r\nX-Injected: 1\r\n", "how_many\nX-Injected: 1", "how_many\rX"}) {
        SetFieldText(state.settings.countKey, key);
        EXPECT_EQ(QueryCount(http, state, 1), std::nullopt);
    }
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(CheckerExchange, SendsOnlyHostAcceptAndTheUserAgentWhenOneIsSet) {
    answer({200, "17"});
    struct Case {
        std::string userAgent;
        std::set<std::string> headers;
    };
    // The empty user agent is tried twice, because the client is reused and setting an empty text
    // has to remove the header set before it.
    const Case cases[] = {
        {"", {"Host", "Accept"}},
        {"Quillmark Post", {"Host", "Accept", "User-Agent"}},
        {"", {"Host", "Accept"}},  // and it goes away again
    };
    for (const Case& c : cases) {
        http.setUserAgent(c.userAgent);
        // Has to be an ASSERT: without an answer there might be no recorded request, and back() on
        // an empty list is undefined.
        ASSERT_EQ(QueryCount(http, state, 1), 17);
        const Request last = srv.requests().back();
        EXPECT_EQ(HeaderNames(last), c.headers) << "user agent \"" << c.userAgent << "\"";
        EXPECT_EQ(last.header("Accept"), "text/plain");
        EXPECT_EQ(last.header("Host"), "127.0.0.1:" + std::to_string(srv.port()));
        if (!c.userAgent.empty()) {
            EXPECT_EQ(last.header("User-Agent"), c.userAgent);
        }
    }
}

// QueryName hands on the raw body, blanks and control bytes included; trimming is the separate
// work of ReadTitle. The length is given because the body starts with a NUL.
TEST_F(CheckerExchange, GivesTheBodyByteForByte) {
    const std::string body("\0\xff\xcf\r\n 17 \x01", 9);
    answer({200, body});
    EXPECT_EQ(QueryName(http, state, 1), body);
    const HttpResponse response = http.Get(srv.url(kCheckerPath));
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, body);
}

// An empty 204 counts as an answer, while a redirect does not, whatever its body says. A refused
// status still shows in response.status and is named in the error text.
TEST_F(CheckerExchange, OnlyA2xxReplyIsAnAnswer) {
    struct Case {
        int status;
        bool ok;
    };
    const Case cases[] = {{200, true},  {204, true},  {301, false}, {302, false},
                          {303, false}, {307, false}, {308, false}, {401, false},
                          {403, false}, {404, false}, {500, false}, {503, false}};
    for (const Case& c : cases) {
        answer({c.status, c.status == 204 ? "" : "17"});
        const HttpResponse response = http.Get(srv.url(kCheckerPath));
        EXPECT_EQ(response.ok, c.ok) << c.status;
        EXPECT_EQ(response.status, c.status);
        if (c.ok) {
            EXPECT_TRUE(response.error.empty()) << response.error;
        } else {
            EXPECT_TRUE(Contains(response.error, std::to_string(c.status))) << response.error;
        }
    }
}

// Three results must stay apart: a count, -1 for a reply that is no count, and no value for a
// failed request. The body of a failed request is not read, so a 404 saying "17" gives no value
// and not 17.
TEST_F(CheckerExchange, FailedRequestIsDistinctFromAMissingTopic) {
    struct Case {
        int status;
        std::string body;
        std::optional<int32_t> count;
    };
    const Case cases[] = {
        {200, "17", 17},         {200, "-1", -1},           {200, "abc", -1},
        {200, "", -1},           {404, "17", std::nullopt}, {302, "17", std::nullopt},
        {500, "", std::nullopt},
    };
    for (const Case& c : cases) {
        answer({c.status, c.body});
        EXPECT_EQ(QueryCount(http, state, 5), c.count) << c.status << " \"" << c.body << "\"";
    }
    answer({200, ""});
    EXPECT_EQ(QueryName(http, state, 5), "");  // empty, yet an answer
    answer({404, "title"});
    EXPECT_EQ(QueryName(http, state, 5), std::nullopt);
}

TEST_F(CheckerExchange, RedirectIsAFailureAndIsNotFollowed) {
    // Answers 17 so that a followed redirect would show twice, as a count and as a second request.
    srv.setHandler("/moved", [](const Request&) { return Reply{200, "17"}; });
    answer({302, "", {{"Location", srv.url("/moved")}}});
    EXPECT_EQ(QueryCount(http, state, 1), std::nullopt);
    const std::vector<Request> seen = srv.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, kCheckerPath);
}

TEST_F(CheckerExchange, ServerThatNeverAnswersFailsWithinTheTimeLimit) {
    srv.setHandler("/hung", [](const Request&) { return Reply::Hang(); });
    answer({200, "17"});
    http.setTimeouts(300ms, 300ms);
    const HttpResponse response = http.Get(srv.url("/hung"));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    // libcurl's own wording for a time limit that ran out.
    EXPECT_TRUE(Contains(response.error, "Timeout")) << response.error;
    // With no time to wait, this passes only if the server already has the request, so the limit
    // ran out on the reply and not on the connection.
    EXPECT_TRUE(srv.waitForRequests(1, 0ms));
    // The same client goes on working.
    EXPECT_EQ(QueryCount(http, state, 1), 17);
}

// A stop must not sit out the time limit of a checker that never answers.
TEST_F(CheckerExchange, AnAbortEndsTheRequestUnderWayAndRefusesTheNext) {
    srv.setHandler("/hung", [](const Request&) { return Reply::Hang(); });
    answer({200, "17"});
    auto abort = std::make_shared<AbortSignal>();
    http.setAbortSignal(abort);
    // Far above the 20 s allowed below, so a request that ends in time can only have been ended by
    // the signal.
    http.setTimeouts(60s, 60s);
    // Not raised: the client works as ever.
    ASSERT_EQ(QueryCount(http, state, 1), 17);

    // Waits for the second request, since the first was the QueryCount above. Raised any earlier,
    // the signal would refuse the request instead of ending one under way.
    std::thread stopper([&] {
        ASSERT_TRUE(srv.waitForRequests(2, 10s));
        abort->Raise();
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = http.Get(srv.url("/hung"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_FALSE(response.ok);
    EXPECT_TRUE(response.aborted) << response.error;
    // Well inside the 60 s limit: abandoned, not timed out.
    EXPECT_LT(took, 20s);

    // Raised for good: nothing more is sent.
    const HttpResponse next = http.Get(srv.url(kCheckerPath));
    EXPECT_FALSE(next.ok);
    EXPECT_TRUE(next.aborted);
    // Still the two requests from before: the refused one never reached the server.
    EXPECT_EQ(srv.requests().size(), 2u);
}

// Going to sleep gives up the request under way and holds the next ones
// back, but only until the wake-up: it is no stop.
TEST_F(CheckerExchange, AnInterruptGivesUpTheRequestUnderWayUntilItIsLowered) {
    srv.setHandler("/hung", [](const Request&) { return Reply::Hang(); });
    answer({200, "17"});
    // Two separate signals, told apart in the response: the first sets aborted and the second
    // interrupted.
    auto stop = std::make_shared<AbortSignal>();
    auto interrupt = std::make_shared<AbortSignal>();
    http.setAbortSignal(stop);
    http.setInterruptSignal(interrupt);
    http.setTimeouts(60s, 60s);

    // Nothing was sent before, so here the hung request is the first one to wait for.
    std::thread sleeper([&] {
        ASSERT_TRUE(srv.waitForRequests(1, 10s));
        interrupt->Raise();
    });
    const HttpResponse response = http.Get(srv.url("/hung"));
    sleeper.join();
    EXPECT_FALSE(response.ok);
    EXPECT_TRUE(response.interrupted) << response.error;
    EXPECT_FALSE(response.aborted);
    // An interrupt must not make the client look stopped for good, or its owner could not go on
    // after the wake-up.
    EXPECT_FALSE(http.abandoned());

    // Still raised: nothing is sent.
    const HttpResponse held = http.Get(srv.url(kCheckerPath));
    EXPECT_TRUE(held.interrupted);
    EXPECT_EQ(srv.requests().size(), 1u);

    interrupt->Lower();
    EXPECT_EQ(QueryCount(http, state, 1), 17);
    // One hung request and one after the lowering; the request held back in between left no trace.
    EXPECT_EQ(srv.requests().size(), 2u);
    // A stop still wins over a lowered interrupt.
    stop->Raise();
    EXPECT_TRUE(http.Get(srv.url(kCheckerPath)).aborted);
}

// QueryCount reduces the failure to no value, so the direct Get is there to show the rest: status
// 0, because no reply came, and a non-empty error text.
TEST_F(CheckerExchange, RefusedConnectionIsAFailure) {
    RefusingPort dead;
    SetFieldText(state.settings.checkerUrl, dead.url(kCheckerPath));
    EXPECT_EQ(QueryCount(http, state, 1), std::nullopt);
    const HttpResponse response = http.Get(dead.url(kCheckerPath));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
}

// How a request failed decides whether the checker counts as unreachable:
// only failures that got no HTTP answer at all do.
TEST_F(CheckerExchange, TellsWhichKindOfFailureHappened) {
    RefusingPort refusing;
    DroppingPort closing(DroppingPort::Mode::CloseAtOnce);
    DroppingPort silent(DroppingPort::Mode::HoldSilent);
    FullBacklogPort full;
    srv.setHandler("/404", [](const Request&) { return Reply{404, "no"}; });
    srv.setHandler("/200", [](const Request&) { return Reply{200, "17"}; });
    srv.setHandler("/big", [](const Request&) { return Reply{200, std::string(100, '7')}; });
    struct Case {
        const char* name;
        std::string url;
        HttpFailure failure;
    };
    // ConnectTimeout covers both handshakes: a TCP connection that is never completed, and a TLS
    // exchange that stalls after the port has accepted.
    const Case cases[] = {
        {"Answer", srv.url("/200"), HttpFailure::None},
        {"Refused", refusing.url(kCheckerPath), HttpFailure::Refused},
        {"ClosedAtOnce", closing.url(), HttpFailure::NoReply},
        {"HandshakeNeverCompletes", full.url(), HttpFailure::ConnectTimeout},
        {"TlsHandshakeNeverEnds", silent.url("https"), HttpFailure::ConnectTimeout},
        {"TlsToAPlainServer", "https://127.0.0.1:" + std::to_string(srv.port()) + "/200",
         HttpFailure::Tls},
        {"HttpError", srv.url("/404"), HttpFailure::Status},
        {"BodyTooLong", srv.url("/big"), HttpFailure::BodyTooLong},
        {"NotHttp", "ftp://127.0.0.1/", HttpFailure::Other},
    };
    http.setTimeouts(300ms, 1s);
    // Between the sizes in use: "17" and "no" fit into 50 bytes, while the 100 bytes of /big do
    // not.
    http.setMaxBodyBytes(50);
    for (const Case& c : cases) {
        const HttpResponse response = http.Get(c.url);
        EXPECT_EQ(response.failure, c.failure) << c.name << ": " << response.error;
        // Of the kinds in the table, Refused, NoReply, ConnectTimeout and Tls count as connection
        // failures. Status and BodyTooLong mean that the checker did reply, and Other stands here
        // for an address that is not HTTP.
        EXPECT_EQ(IsConnectionFailure(response.failure),
                  c.failure != HttpFailure::None && c.failure != HttpFailure::Status &&
                      c.failure != HttpFailure::BodyTooLong && c.failure != HttpFailure::Other)
            << c.name;
    }
}

// The header is found whatever the case of its name and comes without the blanks around it. It is
// handed on as text, number or date alike; turning it into a delay is left to RetryAfterDelay.
TEST_F(CheckerExchange, GivesRetryAfterAndTheStatusWithTheFailure) {
    answer({503, "busy", {{"Retry-After", " 120 "}}});
    const CountReply busy = AskCount(http, state, 1);
    EXPECT_FALSE(busy.count);
    EXPECT_EQ(busy.failure, HttpFailure::Status);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.retryAfter, "120");

    answer({429, "slow", {{"retry-after", "Sun, 06 Nov 1994 08:49:37 GMT"}}});
    EXPECT_EQ(AskCount(http, state, 1).retryAfter, "Sun, 06 Nov 1994 08:49:37 GMT");

    // A header of the last reply does not stay with the client.
    answer({200, "17"});
    const CountReply fine = AskCount(http, state, 1);
    EXPECT_EQ(fine.count, 17);
    EXPECT_EQ(fine.failure, HttpFailure::None);
    EXPECT_EQ(fine.retryAfter, "");
}

TEST_F(CheckerExchange, OnlyHttpAndHttpsAreSpoken) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(srv.port());
    http.setTimeouts(1s, 1s);  // a protocol that got through would wait for a greeting
    // All but the last address name the local server's port, so a protocol that was let through
    // would show up as a connection there. The file address needs no network, and only its failed
    // response tells that it was refused.
    for (const std::string& address :
         {"ftp://" + hostPort + "/x", "gopher://" + hostPort + "/x", "telnet://" + hostPort,
          "dict://" + hostPort + "/d:x", std::string("file:///etc/hostname")}) {
        const HttpResponse response = http.Get(address);
        EXPECT_FALSE(response.ok) << address;
        EXPECT_FALSE(response.error.empty()) << address;
    }
    EXPECT_EQ(srv.connections(), 0u);
}

// The limit itself is still allowed: with 16, a body of 16 bytes passes and one of 17 fails. A
// failed response carries no body at all, so a cut-off text cannot be taken for an answer.
TEST_F(CheckerExchange, BodyOverTheCapIsAFailure) {
    struct Case {
        std::size_t limit;
        std::size_t size;
        bool ok;
    };
    const Case cases[] = {
        {16, 16, true},
        {16, 17, false},
        {HttpClient::kMaxBodyBytes, HttpClient::kMaxBodyBytes, true},
        {HttpClient::kMaxBodyBytes, HttpClient::kMaxBodyBytes + 1, false},
        {HttpClient::kMaxBodyBytes, 8 * HttpClient::kMaxBodyBytes, false},
    };
    for (const Case& c : cases) {
        http.setMaxBodyBytes(c.limit);
        answer({200, std::string(c.size, '7')});
        const HttpResponse response = http.Get(srv.url(kCheckerPath));
        EXPECT_EQ(response.ok, c.ok) << c.limit << " " << c.size;
        EXPECT_EQ(response.body.size(), c.ok ? c.size : 0u);
        if (!c.ok) {
            EXPECT_TRUE(Contains(response.error, std::to_string(c.limit))) << response.error;
        }
    }
    // The default is the documented cap.
    HttpClient fresh;
    answer({200, std::string(HttpClient::kMaxBodyBytes + 1, '7')});
    EXPECT_FALSE(fresh.Get(srv.url(kCheckerPath)).ok);
}

// Checked from the server's side in two ways: it accepted one connection, and all twelve requests
// came from the same remote port.
TEST_F(CheckerExchange, KeepsOneConnectionAcrossRequests) {
    answer({200, "17"});
    for (int i = 0; i < 12; ++i) ASSERT_EQ(QueryCount(http, state, i), 17);
    EXPECT_EQ(srv.connections(), 1u);
    std::set<int> ports;
    for (const Request& r : srv.requests()) ports.insert(r.remotePort);
    EXPECT_EQ(ports.size(), 1u);
}

// ---- proxies --------------------------------------------------------------

TEST_F(CheckerExchange, ProxyEnvironmentIsIgnoredWithoutAProxySetting) {
    // Nothing answers on this port, so a request that followed any of the variables would fail
    // instead of returning 17.
    RefusingPort dead;
    // libcurl takes proxies from the environment unless told otherwise, so both spellings of each
    // name are set. The array puts the old values back when the test ends.
    const ScopedEnv envs[] = {{"http_proxy", dead.url()},  {"HTTP_PROXY", dead.url()},
                              {"https_proxy", dead.url()}, {"HTTPS_PROXY", dead.url()},
                              {"all_proxy", dead.url()},   {"ALL_PROXY", dead.url()}};
    answer({200, "17"});
    EXPECT_EQ(QueryCount(http, state, 1), 17);
    EXPECT_EQ(srv.requests().size(), 1u);
}

TEST_F(CheckerExchange, NoProxyEnvironmentDoesNotBypassTheProxySetting) {
    ForwardProxy proxy;
    // The list names the server's own address and "*", which libcurl takes as every host. If it
    // were obeyed, the request would go straight to the server and the proxy would record nothing.
    const ScopedEnv envs[] = {{"no_proxy", "127.0.0.1,localhost,*"},
                              {"NO_PROXY", "127.0.0.1,localhost,*"}};
    UseProxy(state.settings, "127.0.0.1", proxy.port(), "", "");
    answer({200, "17"});
    EXPECT_EQ(QueryCount(http, state, 8), 17);
    const std::vector<Request> atProxy = proxy.requests();
    ASSERT_EQ(atProxy.size(), 1u);
    // A proxy is sent the whole address as the target, while the server behind it sees only the
    // path and query, as the next test shows.
    EXPECT_EQ(atProxy[0].target, srv.url("/forums/post_test.php?post_id=8&how_many"));
}

TEST_F(CheckerExchange, ProxyWithUserNameGetsBasicCredentials) {
    ForwardProxy proxy;
    proxy.requireBasic("user", "s3cret");
    UseProxy(state.settings, "127.0.0.1", proxy.port(), "user", "s3cret");
    answer({200, "17"});
    EXPECT_EQ(QueryCount(http, state, 7), 17);

    const std::vector<Request> atProxy = proxy.requests();
    ASSERT_EQ(atProxy.size(), 1u);
    EXPECT_EQ(atProxy[0].header("Proxy-Authorization"), "Basic dXNlcjpzM2NyZXQ=");
    EXPECT_EQ(atProxy[0].target, srv.url("/forums/post_test.php?post_id=7&how_many"));
    const std::vector<Request> atServer = srv.requests();
    ASSERT_EQ(atServer.size(), 1u);
    EXPECT_EQ(atServer[0].target, "/forums/post_test.php?post_id=7&how_many");
    // The credentials are meant for the proxy alone and must not travel on to the checker.
    EXPECT_EQ(atServer[0].header("Proxy-Authorization"), std::nullopt);
}

// Without a proxy host, the rest of the proxy settings count for nothing:
// "-1" in the port cell reads as 4294967295, which libcurl would refuse.
TEST_F(CheckerExchange, ProxyPortUserAndPasswordAreIgnoredWithoutAProxyHost) {
    answer({200, "17"});
    // The first two are no valid ports, 65535 being the highest, and the third is one where no
    // proxy was set up. All three must make no difference while the host is empty.
    for (const uint32_t port : {4294967295u, 65536u, 8080u}) {
        UseProxy(state.settings, "", port, "user", "s3cret");
        EXPECT_EQ(QueryCount(http, state, 3), 17) << port;
    }
    for (const Request& r : srv.requests())
        EXPECT_EQ(r.header("Proxy-Authorization"), std::nullopt);
    // With a host the port matters again, and a bad one fails the request.
    UseProxy(state.settings, "127.0.0.1", 4294967295u, "", "");
    EXPECT_EQ(QueryCount(http, state, 3), std::nullopt);
}

// The user name decides: with an empty one the password is dropped, and the header is left out
// instead of being sent with an empty name.
TEST_F(CheckerExchange, ProxyWithoutUserNameGetsNoCredentials) {
    ForwardProxy proxy;
    UseProxy(state.settings, "127.0.0.1", proxy.port(), "", "s3cret");
    answer({200, "17"});
    EXPECT_EQ(QueryCount(http, state, 7), 17);
    const std::vector<Request> atProxy = proxy.requests();
    ASSERT_EQ(atProxy.size(), 1u);
    EXPECT_EQ(atProxy[0].header("Proxy-Authorization"), std::nullopt);
}

TEST_F(CheckerExchange, RefusedProxyCredentialsAreAFailure) {
    ForwardProxy proxy;
    proxy.requireBasic("user", "s3cret");
    answer({200, "17"});
    // The empty name sends no credentials at all, and the proxy turns that away like the wrong
    // ones. In all three cases the failure gives no value, and nothing is passed on to the server.
    for (const char* user : {"user", "", "other"}) {
        UseProxy(state.settings, "127.0.0.1", proxy.port(), user, "wrong-password");
        EXPECT_EQ(QueryCount(http, state, 7), std::nullopt) << "user \"" << user << "\"";
    }
    EXPECT_EQ(proxy.forwarded(), 0u);
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(CheckerExchange, ProxyPasswordNeverShowsInAnError) {
    const std::string password = "pw-7f3a9c";
    ForwardProxy proxy;
    proxy.requireBasic("user", "another");
    RefusingPort dead;
    struct Case {
        std::string host;
        uint32_t port;
    };
    // The third case matters most: an error about an unknown host usually names that host, so the
    // password would get into the text by way of the host name.
    const Case cases[] = {
        {"127.0.0.1", proxy.port()},    // 407
        {"127.0.0.1", dead.port()},     // refused
        {password + ".invalid", 3128},  // the host named after it cannot be resolved
        {"127.0.0.1", 70000},           // no such port
    };
    answer({200, "17"});
    for (const Case& c : cases) {
        // Set on the client directly and not through the settings, because QueryCount would hide
        // the error text that has to be searched.
        http.setProxy(c.host, c.port, "user", password);
        const HttpResponse response = http.Get(srv.url(kCheckerPath));
        EXPECT_FALSE(response.ok) << c.host << ":" << c.port;
        EXPECT_FALSE(response.error.empty());
        EXPECT_FALSE(Contains(response.error, password)) << response.error;
    }
    EXPECT_TRUE(srv.requests().empty());
}

// ---- settings are read under watchLock when a request is prepared --------

TEST_F(CheckerExchange, RequestUsesTheSettingsAsTheyWereWhenPrepared) {
    ForwardProxy proxy;
    // Atomic because the handler writes it outside the test's own thread, which reads it after the
    // call.
    std::atomic<bool> lockWasFree{false};
    srv.setHandler("/a", [&](const Request&) {
        // The user stores new settings while the request is on its way.
        std::unique_lock<std::mutex> lock(state.watchLock, std::try_to_lock);
        // Trying the lock instead of waiting for it keeps the test from hanging: if QueryCount
        // held watchLock during the request, it would wait for a reply that waits for the lock.
        lockWasFree = lock.owns_lock();
        if (lock.owns_lock()) {
            SetFieldText(state.settings.checkerUrl, srv.url("/b"));
            SetFieldText(state.settings.countKey, "kb");
            UseProxy(state.settings, "127.0.0.1", proxy.port(), "", "");
        }
        return Reply{200, "1"};
    });
    srv.setHandler("/b", [](const Request&) { return Reply{200, "2"}; });
    SetFieldText(state.settings.checkerUrl, srv.url("/a"));
    SetFieldText(state.settings.countKey, "ka");

    // Still the answer of /a, although the settings already name /b and the proxy by the time the
    // reply is sent. The next call is the first to use them.
    EXPECT_EQ(QueryCount(http, state, 1), 1);
    EXPECT_TRUE(lockWasFree) << "watchLock was held during the request";
    EXPECT_EQ(QueryCount(http, state, 1), 2);

    const std::vector<Request> seen = srv.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/a?post_id=1&ka");
    EXPECT_EQ(seen[1].target, "/b?post_id=1&kb");
    const std::vector<Request> atProxy = proxy.requests();
    ASSERT_EQ(atProxy.size(), 1u);  // only the second went through the new proxy
    EXPECT_EQ(atProxy[0].target, srv.url("/b?post_id=1&kb"));
}

// The address, variable and key change together under one lock. A target that mixes the two sets,
// such as /a?vb=, would mean that a request read its fields under more than one hold of the lock.
TEST_F(CheckerExchange, SettingsStoredConcurrentlyAreNeverSeenHalfWay) {
    // Set without a path, so that /a and /b get the same answer.
    srv.setHandler([](const Request&) { return Reply{200, "17"}; });
    const std::string a = srv.url("/a"), b = srv.url("/b");
    SetFieldText(state.settings.checkerUrl, a);
    SetFieldText(state.settings.postVar, "va");
    SetFieldText(state.settings.countKey, "ka");
    std::atomic<bool> done{false};
    std::thread user([&] {
        for (bool flip = false; !done; flip = !flip) {
            std::lock_guard<std::mutex> lock(state.watchLock);
            SetFieldText(state.settings.checkerUrl, flip ? b : a);
            SetFieldText(state.settings.postVar, flip ? "vb" : "va");
            SetFieldText(state.settings.countKey, flip ? "kb" : "ka");
        }
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a running thread that was not
    // joined, which ends the program.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(QueryCount(http, state, i), 17);
    done = true;
    user.join();

    const std::vector<Request> seen = srv.requests();
    ASSERT_EQ(seen.size(), 40u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The requests go out one after another, so the place in the record is also the topic
        // number: the sixth one must ask for topic 5.
        const std::string n = std::to_string(i);
        EXPECT_TRUE(seen[i].target == "/a?va=" + n + "&ka" ||
                    seen[i].target == "/b?vb=" + n + "&kb")
            << seen[i].target;
    }
}

// ---- the local server that the listener and window tests rely on too -----

TEST(LocalServer, StopEndsHeldRequestsAtOnce) {
    LocalHttpServer srv;
    srv.setHandler("/slow", [](const Request&) {
        Reply reply{200, "late"};
        // A delayed reply must still arrive whole, which shows that holding a request does not by
        // itself end it.
        reply.delay = 50ms;
        return reply;
    });
    srv.setHandler("/hung", [](const Request&) { return Reply::Hang(); });
    HttpClient http;
    const HttpResponse slow = http.Get(srv.url("/slow"));
    EXPECT_TRUE(slow.ok);
    EXPECT_EQ(slow.body, "late");

    HttpResponse hung;
    std::thread caller([&] { hung = http.Get(srv.url("/hung")); });
    // The stop has to meet a request already held. Without this wait the client could find the
    // port closed and fail for that reason, which would prove nothing about held requests.
    ASSERT_TRUE(srv.waitForRequests(2, 10s));
    srv.stop();
    // The other thread writes hung, so it may be read only after the join.
    caller.join();
    EXPECT_FALSE(hung.ok);
    // Ended by the stop, not by the client's own 30-second limit.
    EXPECT_FALSE(Contains(hung.error, "Timeout")) << hung.error;
}

}  // namespace
}  // namespace vigilo::test
