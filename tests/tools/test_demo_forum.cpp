// The demo forum's logic without sockets: the checker answers, the topic
// pages, the control actions, the random activity and the state file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/DemoSettings.h"
#include "tools/demo_forum/DemoContent.h"
#include "tools/demo_forum/DemoForum.h"
#include "tools/demo_forum/DemoOptions.h"
#include "tools/demo_forum/DemoPages.h"
#include "tools/demo_forum/DemoSite.h"
#include "tools/demo_forum/DemoStateFile.h"
#include "tools/demo_forum/QueryText.h"
#include "watch/FieldText.h"
#include "watch/ForumSections.h"
#include "watch/TopicUrl.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = DemoForum::Clock;
using Kind = DemoChange::Kind;

// Fixed moment handed in as "now", so no test depends on the real clock. The activity tests count
// forward from it.
const Clock::time_point kT0 = Clock::from_time_t(1'700'000'000);

// Serials start at id * 1000, so topic 10 with 7 replies gets 10000 to 10006, and posting times
// rise by one second per reply. Topics do not share serials as long as none is given more than
// 1000 replies.
DemoTopic MakeTopic(uint32_t id, uint32_t forum, std::string title, int replies,
                    bool deleted = false) {
    DemoTopic topic;
    topic.id = id;
    topic.forum = forum;
    topic.title = std::move(title);
    for (int i = 0; i < replies; ++i)
        topic.replies.push_back({static_cast<uint64_t>(id) * 1000 + i, 1'600'000'000 + i});
    topic.deleted = deleted;
    return topic;
}

// Topic 10: 7 replies; 20: none; 30: deleted with 5; 40: empty title; 50: 75 replies.
DemoState SmallForum() {
    DemoState state;
    state.topics = {MakeTopic(10, 3, "Привет & <мир>", 7), MakeTopic(20, 14, "Пусто", 0),
                    MakeTopic(30, 4, "Удалённая", 5, true), MakeTopic(40, 5, "", 2),
                    MakeTopic(50, 11, "Длинная", 75)};
    // Must lie above every serial handed out above; the highest is 50074, the last reply of topic
    // 50.
    state.nextSerial = 100000;
    return state;
}

// The defaults describe a browser on this machine: a loopback Host and a loopback peer. Origin and
// Referer stay unset, so a control request built here is accepted unless a test overrides
// something.
DemoRequest Request(std::string method, std::string path, std::string query = {},
                    std::optional<std::string> host = "127.0.0.1:8787",
                    std::string remote = "127.0.0.1") {
    DemoRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.query = std::move(query);
    // Optional, so that a request without a Host header (nullopt) stays distinct from one with an
    // empty Host.
    request.host = std::move(host);
    request.remoteAddress = std::move(remote);
    // The port the request came in on. The origin checks compare the port in Origin or Referer
    // with this value.
    request.localPort = 8787;
    return request;
}

// The request an absolute address of the demo forum makes.
DemoRequest RequestFor(const std::string& url) {
    const std::string origin = "http://127.0.0.1:8787";
    // EXPECT rather than ASSERT, because ASSERT macros work only in functions that return void.
    EXPECT_EQ(url.rfind(origin, 0), 0u) << url;
    const std::string target = url.substr(origin.size());
    const std::size_t mark = target.find('?');
    // Without a '?' mark is npos: substr(0, npos) still gives the whole path, but mark + 1 would
    // wrap to 0 and repeat the path as the query, hence the test.
    return Request("GET", target.substr(0, mark),
                   mark == std::string::npos ? "" : target.substr(mark + 1));
}

// Reply numbers of a topic page, in page order.
std::vector<int> ShownReplies(const std::string& html) {
    // Looks for the id attribute that each reply carries in the page. std::stoi stops at the first
    // character that is not a digit, so id="reply-6" gives 6.
    std::vector<int> numbers;
    const std::string mark = "id=\"reply-";
    for (std::size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1))
        numbers.push_back(std::stoi(html.substr(at + mark.size())));
    return numbers;
}

// Both ends are included: Range(6, 35) holds 30 numbers, one full topic page. A first above last
// gives an empty list.
std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture for each test, so every test starts from an untouched SmallForum
// and changes made in one do not reach another.
class DemoSiteTest : public ::testing::Test {
protected:
    DemoResponse Get(const std::string& path, const std::string& query) {
        return site.Handle(Request("GET", path, query), kT0);
    }
    DemoResponse Ask(const std::string& query) { return Get("/forums/post_test.php", query); }
    // Sends the parameters in the query with no body, Origin or Referer, so acceptance rests on
    // the Host and the peer address alone.
    DemoResponse Control(const std::string& action, const std::string& query,
                         std::optional<std::string> host = "127.0.0.1:8787",
                         std::string remote = "127.0.0.1") {
        return site.Handle(Request("POST", "/control/" + action, query, host, remote), kT0);
    }
    // Reads the count through the checker address instead of from the forum object, so the tests
    // see what a client sees: "-1" for a deleted or missing topic.
    std::string Count(int id) { return Ask("post_id=" + std::to_string(id) + "&how_many").body; }

    // Must stay above site: members are initialised in the order they are declared, and site is
    // built from forum.
    DemoForum forum{SmallForum(), 1};
    DemoSite site{forum};
};

// ---- the checker answers ----------------------------------------------------

struct AnswerCase {
    const char* query;
    int status;
    std::string body;
};

TEST_F(DemoSiteTest, AnswersTheCheckerQuestionsByteForByte) {
    // A flag such as how_many counts by being present, with or without '=', and the order of the
    // parameters does not matter. A topic number without a question is a bad request, unlike an
    // unknown topic, which is a normal answer.
    const std::vector<AnswerCase> cases = {
        {"post_id=10&how_many", 200, "7"},
        {"post_id=20&how_many", 200, "0"},
        {"post_id=50&how_many", 200, "75"},
        {"how_many&post_id=10", 200, "7"},
        {"post_id=10&how_many=", 200, "7"},
        {"post_id=30&how_many", 200, "-1"},  // deleted
        {"post_id=99&how_many", 200, "-1"},  // never existed
        // "Привет & <мир>" in Windows-1251.
        {"post_id=10&name", 200, "\xCF\xF0\xE8\xE2\xE5\xF2 & <\xEC\xE8\xF0>"},
        {"post_id=30&name", 200, ""},
        {"post_id=99&name", 200, ""},
        // An empty body would say "no such topic": an empty title is a blank.
        {"post_id=40&name", 200, " "},
        {"post_id=10", 400, ""},
        {"", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const DemoResponse response = Ask(c.query);
        EXPECT_EQ(response.status, c.status);
        // For a refused question only the status is fixed; the empty bodies in the 400 rows are
        // not compared.
        if (c.status != 200) continue;
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.contentType, "text/plain; charset=windows-1251");
        EXPECT_FALSE(response.stateChanged);
    }
}

// A topic number that cannot be read gets the same answer as a topic that does not exist: status
// 200 with "-1" for the count and an empty name, not an error status.
TEST_F(DemoSiteTest, HostileTopicNumbersAreMissingTopics) {
    // Some rows turn on decoding: '+' and %20 both become a blank, so "+10" and "%2010" are " 10"
    // and not a number. "post_id%5B%5D" decodes to the name "post_id[]", which is a different
    // variable, and names are case-sensitive. The long rows of nines overflow.
    const std::vector<std::string> values = {
        "post_id=",
        "",  // no value, no variable at all
        "post_id=abc",
        "post_id=10abc",
        "post_id=1%20OR%201=1",
        "post_id=10;%20DROP%20TABLE%20topics",
        "post_id=99999999999999999999",
        "post_id=-10",
        "post_id=+10",
        "post_id=%2010",
        "post_id=1e1",
        "post_id=0x0a",
        "post_id[]=10",
        "post_id%5B%5D=10",
        "post_id=0",
        "post_id=%00",
        "POST_ID=10",
        "post_id=" + std::string(5000, '9'),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        const DemoResponse count = Ask(value + "&how_many");
        EXPECT_EQ(count.status, 200);
        EXPECT_EQ(count.body, "-1");
        const DemoResponse name = Ask(value + "&name");
        EXPECT_EQ(name.status, 200);
        EXPECT_EQ(name.body, "");
    }
    // The forum still holds topic 10 with its 7 replies after all those requests.
    EXPECT_EQ(Count(10), "7");
}

// A known address with the wrong method gives 405, an unknown address 404, and the root redirects
// to the forum's index.
TEST_F(DemoSiteTest, OtherAddressesAndMethods) {
    EXPECT_EQ(
        site.Handle(Request("POST", "/forums/post_test.php", "post_id=10&how_many"), kT0).status,
        405);
    EXPECT_EQ(Get("/nowhere", "").status, 404);
    const DemoResponse root = Get("/", "");
    EXPECT_EQ(root.status, 302);
    EXPECT_EQ(root.location, "/forums/index.php");
}

// ---- topic pages ---------------------------------------------------------------

struct WindowCase {
    // In expected, first is the number of replies skipped and end is exclusive: {5, 7} shows
    // replies 6 and 7. pastEnd tells that start lay beyond the last reply.
    int64_t start, count;
    TopicPageWindow expected;
};

// A start inside the topic opens exactly there, up to 30 replies, without rounding to a page. A
// start at or past the count falls back to the last page, which begins at the highest multiple of
// 30 below the count: 60 for 75, but 0 for 30, since 30 would show an empty page. An empty topic
// with start 0 is not past its end.
TEST(TopicPageRepliesTest, StartIsTheNumberOfRepliesSeen) {
    const std::vector<WindowCase> cases = {
        {5, 7, {5, 7, false}},      // replies 6 and 7: the first unseen comes first
        {0, 75, {0, 30, false}},    // page 1
        {30, 75, {30, 60, false}},  // page 2
        {40, 75, {40, 70, false}},  // from the 41st, 30 of them
        {60, 75, {60, 75, false}},  // the last page
        {74, 75, {74, 75, false}},  // only the newest
        {75, 75, {60, 75, true}},   // nothing after 75: the newest page
        {100, 75, {60, 75, true}}, {30, 30, {0, 30, true}},
        {-1, 10, {0, 10, false}},  // a topic that came back: everything is new
        {0, 0, {0, 0, false}},     {5, 0, {0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " of " + std::to_string(c.count));
        const TopicPageWindow window = TopicPageReplies(c.start, c.count);
        EXPECT_EQ(window.first, c.expected.first);
        EXPECT_EQ(window.end, c.expected.end);
        EXPECT_EQ(window.pastEnd, c.expected.pastEnd);
    }
}

struct OpenCase {
    const char* what;
    int replies, viewed;
    int32_t start;  // as Vigilo works it out
    std::vector<int> shown;
};

// Vigilo builds the address with its own TopicUrl and default settings; the
// page must begin with the reply it means.
TEST_F(DemoSiteTest, PagesOpenWhereVigiloSays) {
    // Vigilo's own record of topic 50 in section 11. The number and section match SmallForum,
    // where the topic really has 75 replies, so the address leads to an existing page.
    auto post = [](int replies, int viewed) {
        SPostInfo p;
        p.id = 50;
        p.forum = 11;
        p.replies = replies;
        p.viewed = viewed;
        return p;
    };
    // The rows fix the replies shown, not the start itself: with 75 replies a start of 60 and one
    // of 75 both show 61 to 75. With 40 seen, start 40 skips those and shows 41 to 70, a full page
    // of 30.
    const std::vector<OpenCase> cases = {
        {"new replies 41 to 75 after 40 seen", 75, 40, 40, Range(41, 70)},
        {"double click with replies unseen", 75, 40, DoubleClickStart(post(75, 40)), Range(41, 70)},
        {"double click on a seen topic", 75, 75, DoubleClickStart(post(75, 75)), Range(61, 75)},
        {"replies removed, 75 left", 75, 80, PageStart(75), Range(61, 75)},
        {"back after being deleted", 75, -1, -1, Range(1, 30)},
    };
    const SSetupInfo settings = DefaultSettingsAt("http://127.0.0.1:8787");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The address goes through the real TopicUrl and then the real site, so a change in how
        // either side reads "st" shows up here.
        const std::string url = TopicUrl(settings, post(c.replies, c.viewed), c.start);
        const DemoResponse page = site.Handle(RequestFor(url), kT0);
        // ASSERT, because the reply numbers of an error page would say nothing; it also ends the
        // loop at the first failing address.
        ASSERT_EQ(page.status, 200) << url;
        EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
        EXPECT_EQ(ShownReplies(page.body), c.shown) << url;
    }
}

// "st" is the number of replies to skip, not the number of a reply: with 5 seen, st=5 opens at the
// 6th and shows 6 and 7.
TEST_F(DemoSiteTest, TheSeventhReplyAfterFiveSeenOpensAtTheSixth) {
    SPostInfo post;
    post.id = 10;
    post.forum = 3;
    post.replies = 7;
    post.viewed = 5;
    const std::string url = TopicUrl(DefaultSettingsAt("http://127.0.0.1:8787"), post, post.viewed);
    // The whole address is pinned, including the order of its parameters.
    EXPECT_EQ(url, "http://127.0.0.1:8787/forums/index.php?act=ST&t=10&f=3&st=5");
    EXPECT_EQ(ShownReplies(site.Handle(RequestFor(url), kT0).body), std::vector<int>({6, 7}));
}

TEST_F(DemoSiteTest, PageLinksStepBy30AndKeepTheSession) {
    const std::string html = Get("/forums/index.php", "act=ST&t=50&f=11&st=5&s=abc").body;
    // Start 5 is not a multiple of 30; the page still holds 30 replies from there, 6 to 35.
    EXPECT_EQ(ShownReplies(html), Range(6, 35));
    // The numbered links go to multiples of 30 whatever the current start is. The closing quote in
    // the pattern makes sure that the session value ends the link and is complete.
    for (const char* start : {"st=0", "st=30", "st=60"})
        EXPECT_TRUE(Contains(html, std::string("t=50&amp;f=11&amp;") + start + "&amp;s=abc\""))
            << start;
    // 75 replies fill pages at 0, 30 and 60, so a fourth page would be empty and must not be
    // linked.
    EXPECT_FALSE(Contains(html, "st=90"));
    // The link onward counts from the current start, 5 + 30 = 35, so no reply is skipped or shown
    // twice when reading on.
    EXPECT_TRUE(Contains(html, "st=35&amp;s=abc\">Дальше"));
    // The header names the topic and its section.
    EXPECT_TRUE(Contains(html, "<h1>Длинная</h1>"));
    EXPECT_TRUE(Contains(html, "Кино и музыка"));
}

TEST_F(DemoSiteTest, UnreadableStartShowsTheFirstPage) {
    // The last value overflows. It must count as unreadable, not as a very large start, which
    // would open the newest page with 61 to 75.
    for (const char* query : {"t=50", "t=50&st=", "t=50&st=abc", "t=50&st=99999999999999999999"}) {
        SCOPED_TRACE(query);
        const DemoResponse page = Get("/forums/index.php", query);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(ShownReplies(page.body), Range(1, 30));
    }
}

TEST_F(DemoSiteTest, MissingTopicsHaveNoPage) {
    // Topic 30 is deleted and 99 never existed. "t=" is present but empty, so it still asks for a
    // topic and gets 404; only a request without "t" gets the index.
    for (const char* query : {"act=ST&t=30&st=0", "act=ST&t=99", "act=ST&t=abc", "act=ST&t="}) {
        SCOPED_TRACE(query);
        const DemoResponse page = Get("/forums/index.php", query);
        EXPECT_EQ(page.status, 404);
        EXPECT_TRUE(ShownReplies(page.body).empty());
    }
    // Without a topic number the forum's index lists the visible topics.
    const DemoResponse index = Get("/forums/index.php", "");
    EXPECT_EQ(index.status, 200);
    EXPECT_TRUE(Contains(index.body, "t=50&amp;f=11&amp;st=0"));
    // The deleted topic must not be listed. The trailing separator keeps the pattern from matching
    // a longer number that begins with 30.
    EXPECT_FALSE(Contains(index.body, "t=30&amp;"));
}

// Every text that reaches a page shows as typed and never becomes markup.
TEST(DemoPagesTest, EscapesEveryText) {
    // Holds all five characters that HTML escaping has to replace: both angle brackets, the double
    // quote, the ampersand and the apostrophe.
    const std::string hostile = "<script>alert(\"x\")</script> & 'q'";
    const std::string escaped =
        "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;";
    DemoState state;
    state.topics = {MakeTopic(7, 3, hostile, 3)};
    DemoForum forum(state, 1);
    DemoSite site(forum);

    // The session value decodes to a quote and a closing bracket followed by a script tag. Copied
    // unescaped into a link, it would end the attribute and start markup.
    const std::vector<std::pair<const char*, DemoRequest>> pages = {
        {"topic page", Request("GET", "/forums/index.php", "act=ST&t=7&st=0")},
        {"session in links",
         Request("GET", "/forums/index.php", "t=7&s=%22%3E%3Cscript%3Ealert(1)%3C/script%3E")},
        {"index", Request("GET", "/forums/index.php", "")},
        {"control page", Request("GET", "/control", "")},
        {"missing topic",
         Request("GET", "/forums/index.php", "t=%3Cscript%3Ealert(1)%3C/script%3E")},
    };
    for (const auto& [what, request] : pages) {
        SCOPED_TRACE(what);
        const std::string html = site.Handle(request, kT0).body;
        // Searches the whole page for the opening of a script tag, so the pages cannot carry a
        // script of their own without failing here.
        EXPECT_FALSE(Contains(html, "<script")) << html;
    }
    // Checks the escaped form in full, since the absence of a tag alone would also pass if the
    // title were dropped.
    EXPECT_TRUE(Contains(RenderTopicPage(state.topics[0], 0, ""), "<h1>" + escaped + "</h1>"));
    // JSON has other rules than HTML: the angle brackets stay as they are, and only the quotes get
    // a backslash.
    EXPECT_TRUE(Contains(RenderStateJson(state), "\"title\":\"<script>alert(\\\"x\\\")"));
}

// Reply texts that carry markup characters are shown as text too.
TEST(DemoPagesTest, ReplyTextsAreEscaped) {
    DemoState state;
    state.topics = {MakeTopic(7, 3, "t", 0)};
    // A reply stores a serial and a time but no text, so the texts come from the page code. 200
    // serials give a wide enough spread for a text with markup to turn up.
    for (uint64_t serial = 1; serial <= 200; ++serial)
        state.topics[0].replies.push_back({serial, 0});
    std::string html;
    // One call shows at most one page, so the start moves on by a page at a time until all 200
    // replies have been rendered.
    for (int64_t start = 0; start < 200; start += kDemoRepliesPerPage)
        html += RenderTopicPage(state.topics[0], start, "");
    // Proves that a text with markup was among those rendered; without this the check below could
    // pass for lack of any such text.
    EXPECT_TRUE(Contains(html, "&lt;code&gt;"));
    EXPECT_FALSE(Contains(html, "<code>"));
}

// ---- control actions -----------------------------------------------------------

TEST_F(DemoSiteTest, ControlActionsChangeWhatTheCheckerAnswers) {
    // countAfter is the count of topic 10 after the step, also where the step names another topic.
    struct Step {
        const char* action;
        const char* query;
        int status;
        const char* countAfter;
    };
    // The steps share one forum and build on each other: 7 + 1 = 8, + 3 = 11, - 2 = 9, and
    // removing 1000 stops at 0. A missing count means 1. An unknown topic gives 404, while 409
    // means that the topic exists but is in the wrong state for the action.
    const std::vector<Step> steps = {
        {"reply", "t=10", 200, "8"},
        {"reply", "t=10&count=3", 200, "11"},
        {"remove", "t=10&count=2", 200, "9"},
        {"remove", "t=10&count=1000", 200, "0"},  // never below 0
        {"remove", "t=10", 200, "0"},
        {"reply", "t=10&count=4", 200, "4"},
        {"delete", "t=10", 200, "-1"},
        {"delete", "t=10", 409, "-1"},
        {"reply", "t=10", 409, "-1"},
        {"remove", "t=10", 409, "-1"},
        {"restore", "t=10", 200, "4"},  // back with its replies
        {"restore", "t=10", 409, "4"},
        {"reply", "t=99", 404, "4"},
        {"restore", "t=30", 200, "4"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.action) + "?" + step.query);
        const DemoResponse response = Control(step.action, step.query);
        EXPECT_EQ(response.status, step.status);
        // Every accepted action reports a change, even a removal from a topic that is already
        // empty.
        EXPECT_EQ(response.stateChanged, step.status == 200);
        EXPECT_EQ(Count(10), step.countAfter);
    }
    // Topic 30 was restored by the last step and has its five replies again.
    EXPECT_EQ(Count(30), "5");
    EXPECT_EQ(Ask("post_id=10&name").body, "\xCF\xF0\xE8\xE2\xE5\xF2 & <\xEC\xE8\xF0>");
}

TEST_F(DemoSiteTest, ControlRefusesBadNumbers) {
    // Everything here is refused as a bad request, unlike a well-formed number of an unknown
    // topic, which gives 404. A count must lie between 1 and 1000; 1001 is refused, not cut down
    // to the limit.
    for (const char* query :
         {"", "t=", "t=abc", "t=0", "t=-10", "t=10&count=0", "t=10&count=-1", "t=10&count=1001",
          "t=10&count=abc", "t=10&count=99999999999999999999", "t[]=10"}) {
        SCOPED_TRACE(query);
        const DemoResponse response = Control("reply", query);
        EXPECT_EQ(response.status, 400);
        EXPECT_FALSE(response.stateChanged);
    }
    EXPECT_EQ(Count(10), "7");
}

TEST_F(DemoSiteTest, ControlKeepsTopicsBounded) {
    // Fills topic 20 exactly to its limit. The literal 1000 in the query has to equal
    // kMaxCountPerAction: a larger count would be refused, and a smaller one would stop short.
    for (int i = 0; i < DemoForum::kMaxRepliesPerTopic / DemoForum::kMaxCountPerAction; ++i)
        Control("reply", "t=20&count=1000");
    EXPECT_EQ(Count(20), std::to_string(DemoForum::kMaxRepliesPerTopic));
    // A full topic refuses even one more reply with 409, and its count stays at the limit.
    EXPECT_EQ(Control("reply", "t=20").status, 409);
    EXPECT_EQ(Count(20), std::to_string(DemoForum::kMaxRepliesPerTopic));
}

TEST_F(DemoSiteTest, ControlPageButtonsPostAFormAndComeBack) {
    DemoRequest request = Request("POST", "/control/reply");
    // A form sends its fields in the body, so parameters are read from there as well as from the
    // query. "back" turns the plain 200 answer into a redirect to the control page.
    request.body = "t=10&count=2&back=1";
    const DemoResponse response = site.Handle(request, kT0);
    // 303 makes the browser fetch the control page with GET, so reloading that page does not send
    // the action again.
    EXPECT_EQ(response.status, 303);
    EXPECT_EQ(response.location, "/control");
    EXPECT_EQ(Count(10), "9");

    const std::string page = Get("/control", "").body;
    // The buttons carry the topic number in the query of the action address. The deleted topic 30
    // is listed too, with a button to restore it.
    EXPECT_TRUE(Contains(page, "<form method=\"post\" action=\"/control/reply?t=10\">"));
    EXPECT_TRUE(Contains(page, "action=\"/control/restore?t=30\""));
    // Actions need POST: following a link to one gets 405 and changes nothing. An unknown action
    // gives 404.
    EXPECT_EQ(site.Handle(Request("GET", "/control/reply", "t=10"), kT0).status, 405);
    EXPECT_EQ(Control("explode", "t=10").status, 404);
    EXPECT_EQ(Count(10), "9");
}

// Unlike the checker, which answers -1, the state keeps the number of replies of a deleted topic
// and marks the deletion separately.
TEST_F(DemoSiteTest, ControlStateListsEveryTopic) {
    const DemoResponse state = Get("/control/state", "");
    EXPECT_EQ(state.status, 200);
    EXPECT_TRUE(Contains(state.body,
                         "{\"id\":10,\"forum\":3,\"title\":\"Привет & <мир>\","
                         "\"replies\":7,\"deleted\":false}"));
    EXPECT_TRUE(Contains(state.body,
                         "\"id\":30,\"forum\":4,\"title\":\"Удалённая\",\"replies\":5,"
                         "\"deleted\":true}"));
}

// host is the Host header, absent when nullopt; remote is the address of the peer.
struct PeerCase {
    std::optional<std::string> host;
    std::string remote;
    bool allowed;
};

// Only this machine may steer the forum, and only under a loopback name: a
// page whose DNS name was re-pointed at 127.0.0.1 still sends its own name.
// Peers off the loopback nets are the unspecified addresses: no test names
// another machine.
TEST_F(DemoSiteTest, ControlAnswersLoopbackOnly) {
    const std::vector<PeerCase> cases = {
        {"127.0.0.1:8787", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"localhost:8787", "127.0.0.1", true},
        {"LOCALHOST", "127.0.0.1", true},
        {"127.1.2.3:1", "127.1.2.3", true},
        {"[::1]:8787", "::1", true},
        {"127.0.0.1:8787", "::ffff:127.0.0.1", true},
        {"evil.example:8787", "127.0.0.1", false},
        {"evil.example", "127.0.0.1", false},
        {"127.0.0.1.evil.example", "127.0.0.1", false},
        {"localhost.evil.example", "127.0.0.1", false},
        {"127.0.0.1:8787@evil.example", "127.0.0.1", false},
        {"127.0.0.1:abc", "127.0.0.1", false},
        {"127.0.0.256", "127.0.0.1", false},
        {"0.0.0.0", "127.0.0.1", false},
        {"[::]:8787", "::1", false},
        {"", "127.0.0.1", false},
        {std::nullopt, "127.0.0.1", false},
        {"127.0.0.1:8787", "0.0.0.0", false},
        {"127.0.0.1:8787", "::ffff:0.0.0.0", false},
        {"127.0.0.1:8787", "::", false},
        {"localhost", "1270.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.value_or("(no Host)") + " from " + c.remote);
        const int expected = c.allowed ? 200 : 403;
        // The same rule holds for reading the state, for the control page and for the actions.
        EXPECT_EQ(site.Handle(Request("GET", "/control/state", "", c.host, c.remote), kT0).status,
                  expected);
        EXPECT_EQ(site.Handle(Request("GET", "/control", "", c.host, c.remote), kT0).status,
                  expected);
        const DemoResponse reply = Control("reply", "t=20", c.host, c.remote);
        EXPECT_EQ(reply.status, expected);
        EXPECT_EQ(reply.stateChanged, c.allowed);
    }
    // The checker and the pages answer everyone.
    EXPECT_EQ(site.Handle(Request("GET", "/forums/post_test.php", "post_id=10&how_many",
                                  "evil.example", "0.0.0.0"),
                          kT0)
                  .body,
              "7");
}

// nullopt stands for a header that was not sent, which differs from an empty one: an empty Origin
// is present and is refused.
struct OriginCase {
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    bool allowed;
};

// What names the forum itself: http, a loopback name, and the port the
// request came in on (80 when none is written). The Origin decides when it
// is there; the Referer only without it.
TEST_F(DemoSiteTest, ControlChangesComeOnlyFromTheForumsOwnPages) {
    const std::vector<OriginCase> cases = {
        {"http://127.0.0.1:8787", {}, true},
        {"HTTP://LOCALHOST:8787", {}, true},
        {"http://[::1]:8787", {}, true},
        {{}, "http://localhost:8787/control?x=1#top", true},
        {{}, "http://127.0.0.1:8787", true},
        {"http://127.0.0.1:8787", "http://evil.example/", true},
        {"http://127.0.0.1", {}, false},
        {"http://127.0.0.1:80", {}, false},
        {"http://127.0.0.1:8788", {}, false},
        {"https://127.0.0.1:8787", {}, false},
        {"http://127.0.0.1:8787.evil.example", {}, false},
        {"http://evil.example:8787", {}, false},
        {"http://user@127.0.0.1:8787", {}, false},
        {"null", {}, false},
        {"", {}, false},
        {"http://evil.example", "http://127.0.0.1:8787/control", false},
        {{}, "http://evil.example/?http://127.0.0.1:8787", false},
        {{}, "file:///home/user/page.html", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Origin " + c.origin.value_or("(none)") + ", Referer " +
                     c.referer.value_or("(none)"));
        // Host and peer are loopback here, so only Origin and Referer decide the outcome.
        DemoRequest request = Request("POST", "/control/reply", "t=20");
        request.origin = c.origin;
        request.referer = c.referer;
        const DemoResponse response = site.Handle(request, kT0);
        EXPECT_EQ(response.status, c.allowed ? 200 : 403);
        EXPECT_EQ(response.stateChanged, c.allowed);
    }
    // A forum on port 80 is named without one.
    DemoRequest request = Request("POST", "/control/reply", "t=20");
    // The Host header still says 8787, so acceptance shows that the port is compared with the one
    // the request came in on and not with the Host.
    request.localPort = 80;
    request.origin = "http://127.0.0.1";
    EXPECT_EQ(site.Handle(request, kT0).status, 200);
    // Reading changes nothing and is not refused: without CORS headers another
    // site's page cannot read the answer anyway.
    DemoRequest read = Request("GET", "/control/state");
    read.origin = "http://evil.example";
    EXPECT_EQ(site.Handle(read, kT0).status, 200);
}

// ---- random activity --------------------------------------------------------

struct ActivityLog {
    // changes keeps the order in which they were reported. countsConsistent stays false after the
    // first mismatch, and mostDeleted is the highest number of topics deleted at the end of any
    // step.
    std::vector<DemoChange> changes;
    bool countsConsistent = true;
    std::size_t mostDeleted = 0;
};

// Drives the forum's clock second by second and checks every change against
// the count before it, and the counts the changes add up to against the forum.
ActivityLog RunActivity(DemoForum& forum, Clock::time_point from, std::chrono::seconds length) {
    ActivityLog log;
    std::map<uint32_t, int32_t> counts;
    // Must be read before the first Advance, as the changes are checked against these starting
    // counts. Deleted topics start at -1.
    for (const auto& t : forum.state().topics) counts[t.id] = forum.replyCount(t.id);
    for (auto now = from; now <= from + length; now += 1s) {
        for (const DemoChange& change : forum.Advance(now)) {
            // A topic missing from the map would be entered with 0, but the lookup in the next
            // line then marks the change as wrong.
            const int32_t before = counts[change.topic];
            bool ok = forum.topic(change.topic) && change.at <= now;
            switch (change.kind) {
                // Each kind has one permitted step: a reply takes 4 to 5, a removal needs at least
                // 1 and takes 4 to 3, a deletion leads from a visible topic to -1, and a restore
                // leads from -1 to 0 or more. A removal from an empty topic must therefore not be
                // reported as a change.
                case Kind::Reply:
                    ok = ok && before >= 0 && change.replies == before + 1;
                    break;
                case Kind::Remove:
                    ok = ok && before >= 1 && change.replies == before - 1;
                    break;
                case Kind::Delete:
                    ok = ok && before >= 0 && change.replies == -1;
                    break;
                case Kind::Restore:
                    ok = ok && before == -1 && change.replies >= 0;
                    break;
            }
            log.countsConsistent = log.countsConsistent && ok;
            // Takes over the reported count even after a mismatch, so the next change is judged
            // against the latest report.
            counts[change.topic] = change.replies;
            log.changes.push_back(change);
        }
        // Runs after all changes of this second are applied. Comparing every topic also catches a
        // count that moved without a reported change.
        std::size_t deleted = 0;
        for (const auto& t : forum.state().topics) {
            deleted += t.deleted;
            log.countsConsistent = log.countsConsistent && forum.replyCount(t.id) == counts[t.id];
        }
        log.mostDeleted = std::max(log.mostDeleted, deleted);
    }
    return log;
}

TEST(DemoActivityTest, AboutAReplyAMinuteWithEveryKindOfChange) {
    // The fixed seed makes the run repeatable, so the bounds below cannot fail by chance.
    DemoForum forum(DemoOpeningState(1'700'000'000), 42);
    forum.setActivity(1.5, 10s, kT0);
    const ActivityLog log = RunActivity(forum, kT0, 3h);
    EXPECT_TRUE(log.countsConsistent);
    EXPECT_LE(log.mostDeleted, DemoForum::kMaxDeletedAtOnce);

    std::map<Kind, int> perKind;
    for (const auto& change : log.changes) ++perKind[change.kind];
    const double minutes = 180;
    // Over 180 minutes these bounds allow more than 126 and fewer than 234 replies.
    EXPECT_GT(perKind[Kind::Reply] / minutes, 0.7);
    EXPECT_LT(perKind[Kind::Reply] / minutes, 1.3);
    EXPECT_GT(perKind[Kind::Remove], 0);
    EXPECT_GT(perKind[Kind::Delete], 0);
    EXPECT_GT(perKind[Kind::Restore], 0);

    // The quiet time is measured between the times in the changes themselves, not between the
    // calls that returned them.
    for (std::size_t i = 1; i < log.changes.size(); ++i)
        EXPECT_GE(log.changes[i].at - log.changes[i - 1].at, 10s) << i;
}

// A newcomer who watches for a few minutes sees every kind of notice.
TEST(DemoActivityTest, EveryKindComesWithinMinutesForAnySeed) {
    // One seed could show all kinds by luck, so forty are tried, each on a fresh forum.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        DemoForum forum(DemoOpeningState(1'700'000'000), seed);
        forum.setActivity(1.5, 10s, kT0);
        const ActivityLog log = RunActivity(forum, kT0, 15min);
        EXPECT_TRUE(log.countsConsistent);
        std::set<Kind> kinds;
        for (const auto& change : log.changes) kinds.insert(change.kind);
        // The four kinds that RunActivity tells apart; the set drops repeats, so all of them must
        // have come up.
        EXPECT_EQ(kinds.size(), 4u);
    }
}

TEST(DemoActivityTest, CountsNeverGoBelowZero) {
    // Few replies and a fast clock: removals keep meeting empty topics.
    DemoState state;
    // One reply among three topics, so a removal soon finds nothing to remove.
    state.topics = {MakeTopic(1, 3, "a", 1), MakeTopic(2, 3, "b", 0), MakeTopic(3, 3, "c", 0)};
    DemoForum forum(state, 7);
    forum.setActivity(60, 0s, kT0);
    const ActivityLog log = RunActivity(forum, kT0, 2h);
    EXPECT_TRUE(log.countsConsistent);
    // Makes sure the run was busy enough for the consistency check to mean something.
    EXPECT_GT(log.changes.size(), 1000u);
    // -1 is allowed here because it marks a deleted topic.
    for (const auto& t : forum.state().topics) EXPECT_GE(forum.replyCount(t.id), -1);
}

TEST(DemoActivityTest, QuietWhenToldAndAfterASleep) {
    DemoForum still(DemoOpeningState(1'700'000'000), 1);
    // An activity of 0 switches the changes off: there is no next change, and advancing by a whole
    // day yields nothing.
    still.setActivity(0, 10s, kT0);
    EXPECT_FALSE(still.nextChangeAt());
    EXPECT_TRUE(still.Advance(kT0 + 24h).empty());

    // The first change waits for the quiet time.
    DemoForum forum(DemoOpeningState(1'700'000'000), 1);
    forum.setActivity(1.5, 30s, kT0);
    // One second short of the 30 seconds of quiet, counted from the time given to setActivity.
    EXPECT_TRUE(forum.Advance(kT0 + 29s).empty());

    // A machine that slept for a day does not replay the day.
    const auto changes = forum.Advance(kT0 + 24h);
    EXPECT_GT(changes.size(), 0u);
    EXPECT_LE(changes.size(), 100u);
    ASSERT_TRUE(forum.nextChangeAt());
    // The next change lies after the current time, so a further call at the same moment has
    // nothing left to catch up on.
    EXPECT_GT(*forum.nextChangeAt(), kT0 + 24h);
}

TEST(DemoActivityTest, ASeedRepeatsTheSameActivity) {
    // Builds a new forum for each run, since Advance changes the one it works on. Kinds and topics
    // are compared, the times are not.
    auto run = [](uint64_t seed) {
        DemoForum forum(DemoOpeningState(1'700'000'000), seed);
        forum.setActivity(1.5, 10s, kT0);
        std::vector<std::pair<Kind, uint32_t>> changes;
        for (const auto& c : RunActivity(forum, kT0, 1h).changes)
            changes.emplace_back(c.kind, c.topic);
        return changes;
    };
    EXPECT_EQ(run(5), run(5));
    // Shows that the seed really steers the activity; a fixed sequence would pass the line above.
    EXPECT_NE(run(5), run(6));
}

// ---- the opening topics -----------------------------------------------------

TEST(DemoContentTest, ADozenTopicsInSeveralSections) {
    const DemoState state = DemoOpeningState(1'700'000'000);
    EXPECT_EQ(state.topics.size(), 12u);
    std::set<uint32_t> ids, sections;
    for (const auto& topic : state.topics) {
        ids.insert(topic.id);
        sections.insert(topic.forum);
        // Each section number used must be one that ForumTitle has a name for.
        EXPECT_FALSE(ForumTitle(topic.forum).isEmpty()) << topic.id;
        EXPECT_FALSE(topic.title.empty());
        // nextSerial has to lie above every serial in use, or a new reply would repeat one.
        for (const auto& reply : topic.replies) EXPECT_LT(reply.serial, state.nextSerial);
    }
    // The set drops duplicates, so equal sizes mean that no topic number occurs twice.
    EXPECT_EQ(ids.size(), state.topics.size());
    EXPECT_GE(sections.size(), 5u);
}

// ---- the state file ---------------------------------------------------------

TEST(DemoStateFileTest, RoundTripsThroughAFile) {
    DemoState state = SmallForum();
    // Blanks at both ends must survive, so the reader may not trim the title. The other topics
    // bring a deleted one, an empty title and one without replies.
    state.topics[1].title = "  blanks kept  ";
    TempDir dir;
    ASSERT_TRUE(SaveDemoStateFile(dir.file("forum.txt"), state));

    DemoState loaded;
    std::string error;
    ASSERT_TRUE(LoadDemoStateFile(dir.file("forum.txt"), loaded, error)) << error;
    EXPECT_EQ(loaded.nextSerial, state.nextSerial);
    // ASSERT, because the loop below indexes both lists; the reply counts are checked the same way
    // before their loop.
    ASSERT_EQ(loaded.topics.size(), state.topics.size());
    for (std::size_t i = 0; i < state.topics.size(); ++i) {
        const DemoTopic& a = state.topics[i];
        const DemoTopic& b = loaded.topics[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.forum, a.forum);
        EXPECT_EQ(b.title, a.title);
        EXPECT_EQ(b.deleted, a.deleted);
        ASSERT_EQ(b.replies.size(), a.replies.size());
        for (std::size_t k = 0; k < a.replies.size(); ++k) {
            EXPECT_EQ(b.replies[k].serial, a.replies[k].serial);
            EXPECT_EQ(b.replies[k].postedAt, a.replies[k].postedAt);
        }
    }

    // A file that does not exist is reported as a failure, not as an empty forum.
    EXPECT_FALSE(LoadDemoStateFile(dir.file("none.txt"), loaded, error));
}

TEST(DemoStateFileTest, RefusesDamagedFilesAndLeavesTheStateAlone) {
    // A valid beginning, so that a row built on it is refused for what follows.
    const std::string head = "vigilo-demo-forum 1\nnext-serial 10\n";
    // A topic line holds number, section, deleted flag and title; the flag must be 0 or 1 and the
    // number must fit 32 bits. A reply belongs to the topic above it, so one without a topic is
    // refused. Serial 18446744073709551615 is the highest 64-bit value and leaves no room for a
    // next serial. The text after \x01 is a separate literal because the escape would otherwise
    // take in the "b".
    const std::vector<std::string> texts = {
        "",
        "hello\n",
        "vigilo-demo-forum 2\n",
        head + "topic 0 3 0 zero\n",
        head + "topic 5 3 0 a\ntopic 5 3 0 b\n",
        head + "topic 5 3 2 a\n",
        head + "topic x 3 0 a\n",
        head + "topic 99999999999 3 0 a\n",
        head +
            "topic 5 3 0 a\x01"
            "b\n",
        head + "reply 1 2\n",
        head + "topic 5 3 0 a\nreply 1\n",
        head + "topic 5 3 0 a\nreply -1 2\n",
        head + "topic 5 3 0 a\nreply +1 2\n",
        head + "topic 5 3 0 a\nreply 18446744073709551615 2\n",
        head + "next-serial 11\n",
        "vigilo-demo-forum 1\nnext-serial -1\n",
        head + "bogus\n",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Starts filled, so that the check at the end can tell an untouched state from one that
        // was cleared or partly read.
        DemoState state = SmallForum();
        std::string error;
        EXPECT_FALSE(ParseDemoState(text, state, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(state.topics.size(), SmallForum().topics.size());
    }
}

TEST(DemoStateFileTest, SerialsStayUniqueAfterAHandEdit) {
    DemoState state;
    std::string error;
    // Windows line ends and blank lines are accepted, and the carriage return must not become part
    // of the title. Serial 40 is above the stated next serial 3, so the next one is raised to 41.
    ASSERT_TRUE(
        ParseDemoState("vigilo-demo-forum 1\r\nnext-serial 3\r\ntopic 5 3 1 a b\r\n"
                       "reply 40 1\r\n\r\n",
                       state, error))
        << error;
    EXPECT_EQ(state.nextSerial, 41u);
    ASSERT_EQ(state.topics.size(), 1u);
    EXPECT_EQ(state.topics[0].title, "a b");
    EXPECT_TRUE(state.topics[0].deleted);

    DemoForum forum(state, 1);
    // The topic was read as deleted, and a deleted topic takes no replies, so it has to be
    // restored first.
    ASSERT_EQ(forum.RestoreTopic(5), DemoForum::Result::Done);
    ASSERT_EQ(forum.AddReplies(5, 1, kT0), DemoForum::Result::Done);
    EXPECT_EQ(forum.topic(5)->replies.back().serial, 41u);
}

// ---- the command line and the query text ------------------------------------

TEST(DemoOptionsTest, ReadsTheCommandLine) {
    std::string error;
    // An empty command line is valid and gives the defaults. The seed stays unset, which differs
    // from any number the user could give.
    const auto defaults = DemoOptions::Parse({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->address, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8787);
    EXPECT_TRUE(defaults->dataFile.empty());
    EXPECT_FALSE(defaults->seed);

    // Both "--name value" and "--name=value" are read. Port 0, activity 0 and the highest 64-bit
    // seed are the edges that must still be accepted.
    const auto options =
        DemoOptions::Parse({"--address", "::1", "--port=0", "--data", "f.txt", "--activity", "0",
                            "--quiet-seconds=5", "--seed", "18446744073709551615"},
                           error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->address, "::1");
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->dataFile, "f.txt");
    EXPECT_EQ(options->activity, 0);
    EXPECT_EQ(options->quietSeconds, 5);
    EXPECT_EQ(options->seed, 18446744073709551615ULL);

    // The rows sit just outside the limits or break the form: 65536 does not fit a port, 86401 is
    // one second over a day, and "80x" has trailing text. An activity of 0.001 is refused although
    // 0 is allowed. "nan" needs its own row, as comparisons with it are false and a plain range
    // check can let it through.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--port", "65536"},
                                               {"--port", "-1"},
                                               {"--port", "80x"},
                                               {"--port"},
                                               {"--activity", "nan"},
                                               {"--activity", "-1"},
                                               {"--activity", "0.001"},
                                               {"--activity", "1e9"},
                                               {"--quiet-seconds", "86401"},
                                               {"--seed", "-1"},
                                               {"--address="},
                                               {"--data", ""},
                                               {"--bind", "0.0.0.0"},
                                               {"stray"}}) {
        SCOPED_TRACE(bad[0]);
        // Cleared for each row, so a message left by the row before cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(DemoOptions::Parse(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(QueryTextTest, DecodesLikeABrowserEncodes) {
    // The first of two equal names wins, so post_id is 12 and not 13. Names are decoded like
    // values, which turns post_id%5B%5D into post_id[]. Broken percent sequences stay as typed,
    // and a value without a name is dropped.
    const QueryText query("post_id=12&how_many&t=%D0%9F+x&post_id=13&post_id%5B%5D=9&bad=%zz%4&=v");
    EXPECT_EQ(query.value("post_id"), "12");
    EXPECT_EQ(query.value("how_many"), "");
    EXPECT_EQ(query.value("t"), "П x");
    EXPECT_EQ(query.value("post_id[]"), "9");
    EXPECT_EQ(query.value("bad"), "%zz%4");
    EXPECT_FALSE(query.has("name"));
    EXPECT_FALSE(query.has(""));

    struct NumberCase {
        const char* text;
        std::optional<int64_t> value;
    };
    // Only an optional minus and decimal digits are read: "017" is 17, not octal, and blanks, a
    // plus or a fraction make it no number. Eighteen nines fit 64 bits; nineteen exceed the
    // maximum of 9223372036854775807 and give nullopt instead of a clipped value.
    for (const NumberCase& c : std::vector<NumberCase>{{"0", 0},
                                                       {"017", 17},
                                                       {"-5", -5},
                                                       {"999999999999999999", 999999999999999999},
                                                       {"9999999999999999999", std::nullopt},
                                                       {"", std::nullopt},
                                                       {"-", std::nullopt},
                                                       {"+5", std::nullopt},
                                                       {" 5", std::nullopt},
                                                       {"5 ", std::nullopt},
                                                       {"5.0", std::nullopt},
                                                       {"0x5", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QueryText::ParseInteger(c.text), c.value);
    }
}

}  // namespace
}  // namespace vigilo::test
