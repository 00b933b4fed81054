/*
 * Turns one DemoRequest into one DemoResponse. Handle picks a branch by path: the checker and the
 * forum pages read the forum, while the control branch can also change it. A control action passes
 * a fixed row of checks (loopback, path, method, site, parameters) before it touches the forum,
 * and stateChanged is set only once the change has succeeded. DemoServer saves the state on that
 * flag, under the same lock it holds around Handle.
 */
#include "tools/demo_forum/DemoSite.h"

#include <QString>

#include "platform/TextCodec.h"
#include "tools/demo_forum/DemoPages.h"
#include "tools/demo_forum/Loopback.h"
#include "tools/demo_forum/QueryText.h"

namespace vigilo {

namespace {

constexpr const char* kCp1251Text = "text/plain; charset=windows-1251";
constexpr const char* kUtf8Text = "text/plain; charset=utf-8";
constexpr const char* kUtf8Html = "text/html; charset=utf-8";

// Leaves location empty and stateChanged false, so a redirect or a change has to be marked on the
// result afterwards.
DemoResponse Answer(int status, const char* contentType, std::string body) {
    DemoResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = std::move(body);
    return response;
}

DemoResponse Text(int status, std::string body) {
    return Answer(status, kUtf8Text, std::move(body));
}

// HEAD counts as a read because cpp-httplib runs the GET handler for it too.
bool IsRead(const DemoRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// A form on any web page can post here; its browser says where it came from.
// Programs such as curl send none of these headers and are let through.
bool ComesFromAnotherSite(const DemoRequest& request) {
    // An absent header compares unequal here. Any value other than cross-site decides nothing and
    // leaves it to Origin; Referer counts only when there is no Origin.
    if (request.fetchSite == "cross-site") return true;
    if (request.origin) return !IsOwnOrigin(*request.origin, request.localPort);
    if (request.referer) return !IsOwnOrigin(*request.referer, request.localPort);
    return false;
}

}  // namespace

DemoResponse DemoSite::Handle(const DemoRequest& request, DemoForum::Clock::time_point now) {
    const std::string& path = request.path;
    if (path == "/forums/post_test.php") return Checker(request);
    if (path == "/forums/index.php" || path == "/forums/" || path == "/forums") {
        if (!IsRead(request)) return Text(405, "GET only\n");
        return ForumPage(request);
    }
    if (path == "/") {
        DemoResponse response = Text(302, "/forums/index.php\n");
        response.location = "/forums/index.php";
        return response;
    }
    // rfind with position 0 is a prefix test: "/control/reply" matches, "/controls" does not and
    // ends as 404.
    if (path == "/control" || path.rfind("/control/", 0) == 0) return Control(request, now);
    return Text(404, "not found\n");
}

// The checker protocol: 200 with only the answer in the body. A missing or
// unreadable topic number is a missing topic.
DemoResponse DemoSite::Checker(const DemoRequest& request) const {
    if (!IsRead(request)) return Text(405, "GET only\n");
    const QueryText query(request.query);
    // 0 is no topic's number.
    const int64_t topic = QueryText::ParseInteger(query.value("post_id").value_or("")).value_or(0);

    // The count is tried first, so a request with both how_many and name gets the count.
    if (query.has("how_many"))
        return Answer(200, kCp1251Text, std::to_string(forum_.replyCount(topic)));
    if (query.has("name")) {
        const std::optional<std::string> title = forum_.title(topic);
        // Still status 200: the protocol tells a missing topic by the empty body, not by the
        // status.
        if (!title) return Answer(200, kCp1251Text, "");
        // An empty body means "no such topic"; a topic whose title is empty
        // answers a blank, which Vigilo reads as an empty title.
        std::string bytes =
            ToCp1251(QString::fromUtf8(title->data(), static_cast<qsizetype>(title->size())));
        return Answer(200, kCp1251Text, bytes.empty() ? std::string(" ") : std::move(bytes));
    }
    return Text(400, "ask post_id=N&how_many or post_id=N&name\n");
}

DemoResponse DemoSite::ForumPage(const DemoRequest& request) const {
    const QueryText query(request.query);
    const std::optional<std::string> topicText = query.value("t");
    // Only a missing t gives the index; a t that is there but is no number ends in the 404 page
    // below.
    if (!topicText) return Answer(200, kUtf8Html, RenderIndexPage(forum_.state()));

    const std::optional<int64_t> id = QueryText::ParseInteger(*topicText);
    // The pointer leads into the forum's own data. It is good here because calls are serialised,
    // so no topic changes before the page is rendered.
    const DemoTopic* topic = id ? forum_.topic(*id) : nullptr;
    if (!topic || topic->deleted) return Answer(404, kUtf8Html, RenderTopicMissingPage(*topicText));

    // An unreadable start shows the first page.
    const int64_t start = QueryText::ParseInteger(query.value("st").value_or("0")).value_or(0);
    // start is passed on as parsed, with no range check here, so a negative or too large number
    // reaches RenderTopicPage.
    return Answer(200, kUtf8Html, RenderTopicPage(*topic, start, query.value("s").value_or("")));
}

DemoResponse DemoSite::Control(const DemoRequest& request, DemoForum::Clock::time_point now) {
    // Only this machine may steer the forum: the peer must be on loopback, and
    // the Host must name loopback too, which a rebound DNS name does not.
    if (!IsLoopbackAddress(request.remoteAddress) || !request.host ||
        !IsLoopbackHost(*request.host))
        return Text(403, "the control endpoint answers loopback only\n");

    const std::string& path = request.path;
    if (path == "/control" || path == "/control/") {
        if (!IsRead(request)) return Text(405, "GET only\n");
        return Answer(200, kUtf8Html, RenderControlPage(forum_.state()));
    }
    if (path == "/control/state") {
        if (!IsRead(request)) return Text(405, "GET only\n");
        return Answer(200, "application/json; charset=utf-8", RenderStateJson(forum_.state()));
    }

    // Handle lets in only "/control" and paths that begin with "/control/", and the bare one has
    // returned above, so substr cannot start past the end. "/control/reply" gives "reply".
    const std::string action = path.substr(std::string_view("/control/").size());
    if (action != "reply" && action != "remove" && action != "delete" && action != "restore")
        return Text(404, "unknown control action\n");
    // The action's name is checked before the method: GET /control/reply is a 405, GET
    // /control/other a 404. Changes need POST so that merely following a link makes none.
    if (request.method != "POST") return Text(405, "POST only\n");
    if (ComesFromAnotherSite(request))
        return Text(403, "the control endpoint refuses requests from other sites\n");

    // Parameters may come in the address, in a form body or split over both; the two are read as
    // one set.
    QueryText params(request.query);
    params.append(request.body);
    const std::optional<int64_t> id = QueryText::ParseInteger(params.value("t").value_or(""));
    if (!id || *id <= 0) return Text(400, "t must be a topic number\n");
    int count = 1;
    if (const auto countText = params.value("count")) {
        const std::optional<int64_t> parsed = QueryText::ParseInteger(*countText);
        // The range is checked on the 64-bit number, before the cast to int, which would turn
        // 4294967297 into 1. A bad count is refused for delete and restore too, though they don't
        // use it.
        if (!parsed || *parsed < 1 || *parsed > DemoForum::kMaxCountPerAction)
            return Text(
                400, "count must be 1 to " + std::to_string(DemoForum::kMaxCountPerAction) + "\n");
        count = static_cast<int>(*parsed);
    }

    // Each branch sets result; the last one can only be restore, since other names were refused
    // above. Only new replies need the time.
    DemoForum::Result result;
    if (action == "reply")
        result = forum_.AddReplies(*id, count, now);
    else if (action == "remove")
        result = forum_.RemoveReplies(*id, count);
    else if (action == "delete")
        result = forum_.DeleteTopic(*id);
    else
        result = forum_.RestoreTopic(*id);

    // Only Done gets past this switch. There is no default, so a new Result value needs its own
    // case, or it would be answered and saved as a success.
    switch (result) {
        case DemoForum::Result::Done:
            break;
        case DemoForum::Result::NoTopic:
            return Text(404, "no such topic\n");
        case DemoForum::Result::Deleted:
            return Text(409, "the topic is deleted\n");
        case DemoForum::Result::NotDeleted:
            return Text(409, "the topic is not deleted\n");
        case DemoForum::Result::TooMany:
            return Text(409, "a topic holds at most " +
                                 std::to_string(DemoForum::kMaxRepliesPerTopic) + " replies\n");
    }

    DemoResponse response;
    // 303 makes the browser fetch /control with GET, so reloading that page doesn't send the form
    // again.
    if (params.has("back")) {
        // A button of the control page: back to the page, which shows the change.
        response = Text(303, "/control\n");
        response.location = "/control";
    } else {
        // The count is read again after the change, so a script sees the new number without a
        // second request.
        response = Text(200, "t=" + std::to_string(*id) +
                                 " replies=" + std::to_string(forum_.replyCount(*id)) + "\n");
    }
    // Set for both kinds of answer: a redirect back to the page has changed the topics just as
    // much.
    response.stateChanged = true;
    return response;
}

}  // namespace vigilo
