/*
 * Renders the forum's HTML pages and its JSON state as strings, without changing any topic. For a
 * topic page, TopicPageReplies first turns the requested start into a window of indexes, and that
 * window then decides the replies shown, the past-the-end note, the highlighted page and the next
 * link. Titles are stored as plain text and escaped as they are appended, so a new field holding
 * text needs the same treatment.
 */
#include "tools/demo_forum/DemoPages.h"

#include <algorithm>
#include <ctime>

#include "tools/demo_forum/DemoContent.h"
#include "tools/demo_forum/WebText.h"
#include "watch/ForumSections.h"

namespace vigilo {

namespace {

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;max-width:60em;margin:1em auto;padding:0 1em;color:#222}"
    ".reply{border:1px solid #ccc;border-radius:4px;margin:.6em 0;padding:.4em .8em}"
    ".head{color:#555;font-size:90%;margin:0 0 .3em}.note{color:#a40}"
    "table{border-collapse:collapse}td,th{border-bottom:1px solid #ddd;padding:.3em .6em;"
    "text-align:left}form{display:inline}.deleted{color:#999}";

std::string SectionTitle(uint32_t forum) {
    return ForumTitle(forum).toStdString();
}

std::string PostedText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one. The time shown is in
    // the server's own zone, and one that can't be converted gives an empty string.
    if (!localtime_r(&t, &local)) return {};
    char buffer[32];
    // strftime returns 0 when the result doesn't fit, and the buffer's contents are then
    // unspecified, so an empty string is returned instead.
    return std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) ? buffer : "";
}

// The title is escaped in here, so callers pass plain text; escaping it beforehand would show the
// escapes. extra goes in as it is and must be finished markup.
std::string Head(std::string_view title, std::string_view extra = {}) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">";
    html += extra;
    html += "<title>";
    html += HtmlEscape(title);
    html += "</title><style>";
    html += kStyle;
    html += "</style></head><body>\n";
    return html;
}

constexpr std::string_view kTail = "</body></html>\n";

// index.php?act=ST&t=..&f=..&st=..[&s=..], escaped for an attribute.
std::string TopicLink(const DemoTopic& topic, int64_t start, std::string_view session) {
    std::string link = "index.php?act=ST&t=" + std::to_string(topic.id) +
                       "&f=" + std::to_string(topic.forum) + "&st=" + std::to_string(start);
    // Encoding the session first keeps an ampersand inside it from starting a new parameter.
    // Escaping for the attribute comes last, over the whole link.
    if (!session.empty()) link += "&s=" + UrlEncode(session);
    return HtmlEscape(link);
}

std::string PageLinks(const DemoTopic& topic, const TopicPageWindow& window,
                      std::string_view session) {
    const auto count = static_cast<int64_t>(topic.replies.size());
    std::string html = "<p class=\"pages\">Страницы:";
    // Rounds up: 31 replies give (31 + 29) / 30 = 2 pages. An empty topic still counts as one
    // page.
    const int64_t pages =
        std::max<int64_t>(1, (count + kDemoRepliesPerPage - 1) / kDemoRepliesPerPage);
    for (int64_t page = 0; page < pages; ++page) {
        const int64_t start = page * kDemoRepliesPerPage;
        const std::string label = std::to_string(page + 1);
        // The window need not start on a page boundary. With st=5 no page start (0, 30, 60)
        // matches, so every number stays a link and none is bold.
        if (start == window.first)
            html += " <b>" + label + "</b>";
        else
            html += " <a href=\"" + TopicLink(topic, start, session) + "\">" + label + "</a>";
    }
    html += "</p>\n";
    return html;
}

}  // namespace

TopicPageWindow TopicPageReplies(int64_t start, int64_t count) {
    // An empty topic gives an empty window, and any start above 0 counts as past its end.
    if (count <= 0) return {0, 0, start > 0};
    start = std::max<int64_t>(start, 0);
    // The last window may be short: start 45 of 61 replies gives indexes 45 up to, but not
    // including, 61.
    if (start < count) return {start, std::min(start + kDemoRepliesPerPage, count), false};
    // Subtracting 1 first matters when the count is a multiple of 30: 60 replies give 59 / 30 * 30
    // = 30, a full page, where 60 would start an empty one. With 61 replies the result is 60,
    // showing just the newest.
    return {(count - 1) / kDemoRepliesPerPage * kDemoRepliesPerPage, count, true};
}

std::string RenderTopicPage(const DemoTopic& topic, int64_t start, std::string_view session) {
    const auto count = static_cast<int64_t>(topic.replies.size());
    const TopicPageWindow window = TopicPageReplies(start, count);
    const std::string section = SectionTitle(topic.forum);

    std::string html = Head(topic.title + " — демо-форум");
    html += "<p><a href=\"index.php\">Демо-форум</a> » " + HtmlEscape(section) + "</p>\n";
    html += "<h1>" + HtmlEscape(topic.title) + "</h1>\n";
    html += "<p class=\"info\">Тема №" + std::to_string(topic.id) + ", раздел «" +
            HtmlEscape(section) + "» (№" + std::to_string(topic.forum) +
            "). Ответов: " + std::to_string(count) + ".</p>\n";
    html += PageLinks(topic, window, session);
    // An empty topic gets this note alone, even if the start was past the end, and the page links
    // are not repeated below it.
    if (count == 0) {
        html += "<p class=\"note\">В теме пока нет ответов.</p>\n";
    } else {
        if (window.pastEnd)
            html += "<p class=\"note\">Ответов после №" +
                    std::to_string(std::max<int64_t>(start, 0)) + " нет; вот последние.</p>\n";
        for (int64_t i = window.first; i < window.end; ++i) {
            const DemoReply& reply = topic.replies[static_cast<std::size_t>(i)];
            const std::string number = std::to_string(i + 1);
            html += "<div class=\"reply\" id=\"reply-" + number + "\"><p class=\"head\">Ответ №" +
                    number + " · <b>" + HtmlEscape(ReplyAuthor(reply.serial)) + "</b> · " +
                    PostedText(reply.postedAt) + "</p><p>" + HtmlEscape(ReplyText(reply.serial)) +
                    "</p></div>\n";
        }
        // The next link starts where this window ends and so keeps an uneven start: after st=5
        // comes st=35, with no reply skipped or shown twice.
        if (window.end < count)
            html +=
                "<p><a href=\"" + TopicLink(topic, window.end, session) + "\">Дальше »</a></p>\n";
        html += PageLinks(topic, window, session);
    }
    html += kTail;
    return html;
}

// topicText is text, not a number, so that whatever was asked for can be shown back; it is escaped
// below.
std::string RenderTopicMissingPage(std::string_view topicText) {
    std::string html = Head("Тема не найдена — демо-форум");
    html += "<p><a href=\"index.php\">Демо-форум</a></p>\n<h1>Тема не найдена</h1>\n";
    html += "<p>Темы «" + HtmlEscape(topicText) + "» нет: она удалена или не существовала.</p>\n";
    html += kTail;
    return html;
}

std::string RenderIndexPage(const DemoState& state) {
    std::string html = Head("Демо-форум Vigilo");
    html +=
        "<h1>Демо-форум Vigilo</h1>\n<p>Учебный форум: темы сами собой получают ответы, "
        "иногда модератор удаляет ответ или целую тему. Добавьте в Vigilo номер темы и её "
        "раздел. Скрипт-чекер: <code>/forums/post_test.php</code>, пульт: "
        "<a href=\"/control\">/control</a>.</p>\n";
    // Sections appear in the order of forumSections, with topics in state order inside each. A
    // topic whose forum number is not in that list does not appear on this page.
    for (const auto& section : forumSections) {
        std::string rows;
        for (const auto& topic : state.topics) {
            if (topic.deleted || topic.forum != section.number) continue;
            rows += "<tr><td>" + std::to_string(topic.id) + "</td><td><a href=\"" +
                    TopicLink(topic, 0, {}) + "\">" + HtmlEscape(topic.title) + "</a></td><td>" +
                    std::to_string(topic.replies.size()) + "</td></tr>\n";
        }
        // Rows are gathered before the heading is written, so a section with no visible topic
        // leaves no empty table.
        if (rows.empty()) continue;
        html += "<h2>" + HtmlEscape(section.title) + " (раздел №" + std::to_string(section.number) +
                ")</h2>\n";
        html += "<table><tr><th>Номер темы</th><th>Название</th><th>Ответов</th></tr>\n" + rows +
                "</table>\n";
    }
    html += kTail;
    return html;
}

std::string RenderControlPage(const DemoState& state) {
    // The page reloads itself every 10 seconds, which brings random changes into view.
    std::string html = Head("Пульт демо-форума", "<meta http-equiv=\"refresh\" content=\"10\">");
    html +=
        "<h1>Пульт демо-форума</h1>\n<p><a href=\"/forums/index.php\">Форум</a> · "
        "<a href=\"/control/state\">состояние (JSON)</a></p>\n"
        "<table><tr><th>Тема</th><th>Раздел</th><th>Название</th><th>Ответов</th>"
        "<th></th></tr>\n";
    // Each button is a small form of its own that posts, so merely opening or reloading the page
    // changes no topic. The action is escaped because it may contain an ampersand, as in the "+5"
    // button; the label is not, so it must be fixed text.
    auto button = [](const std::string& action, const std::string& label) {
        return "<form method=\"post\" action=\"" + HtmlEscape(action) +
               "\"><input type=\"hidden\" name=\"back\" value=\"1\"><button>" + label +
               "</button></form> ";
    };
    for (const auto& topic : state.topics) {
        const std::string t = std::to_string(topic.id);
        html += topic.deleted ? "<tr class=\"deleted\">" : "<tr>";
        html += "<td>" + t + "</td><td>" + std::to_string(topic.forum) + "</td><td>" +
                HtmlEscape(topic.title) + "</td><td>" +
                (topic.deleted ? std::string("удалена") : std::to_string(topic.replies.size())) +
                "</td><td>";
        // Deleted topics stay in this table, since their restore button is here. Each topic is
        // offered just the actions that fit its present state.
        if (topic.deleted) {
            html += button("/control/restore?t=" + t, "Вернуть");
        } else {
            html += button("/control/reply?t=" + t, "+1 ответ");
            html += button("/control/reply?t=" + t + "&count=5", "+5");
            html += button("/control/remove?t=" + t, "−1 ответ");
            html += button("/control/delete?t=" + t, "Удалить тему");
        }
        html += "</td></tr>\n";
    }
    html += "</table>\n";
    html += kTail;
    return html;
}

std::string RenderStateJson(const DemoState& state) {
    std::string json = "{\"topics\":[";
    bool first = true;
    // Deleted topics are listed too, with the count of replies they still hold, whereas
    // DemoForum::replyCount answers -1 for them.
    for (const auto& topic : state.topics) {
        // The comma goes before each entry but the first, because JSON allows none after the last;
        // an empty forum gives an empty list.
        if (!first) json += ',';
        first = false;
        json += "{\"id\":" + std::to_string(topic.id) +
                ",\"forum\":" + std::to_string(topic.forum) + ",\"title\":\"" +
                JsonEscape(topic.title) + "\",\"replies\":" + std::to_string(topic.replies.size()) +
                ",\"deleted\":" + (topic.deleted ? "true" : "false") + "}";
    }
    json += "]}\n";
    return json;
}

}  // namespace vigilo
