#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/demo_forum/DemoState.h"
#include "tools/demo_forum/DemoTopic.h"

namespace vigilo {

// A forum page holds 30 replies, as Vigilo assumes.
inline constexpr int64_t kDemoRepliesPerPage = 30;

// Which replies a topic page shows, as indexes into DemoTopic::replies:
// [first, end). Reply number k (counted from 1) is index k - 1.
//
// The start value `st` is the number of replies the reader has already seen,
// so the page begins with the first unseen one: st=5 shows replies 6 to 35.
// A negative start shows the topic from reply 1. A start at or past the last
// reply shows the page that holds the newest replies, with pastEnd set.
struct TopicPageWindow {
    int64_t first = 0;
    int64_t end = 0;
    bool pastEnd = false;
};
TopicPageWindow TopicPageReplies(int64_t start, int64_t count);

// The pages, UTF-8 HTML with every text escaped. `session` is the forum's
// session value, carried on into the page links.
std::string RenderTopicPage(const DemoTopic& topic, int64_t start, std::string_view session);
std::string RenderTopicMissingPage(std::string_view topicText);
std::string RenderIndexPage(const DemoState& state);
std::string RenderControlPage(const DemoState& state);
// Every topic with its number, section, title, count and whether it is deleted.
std::string RenderStateJson(const DemoState& state);

}  // namespace vigilo
