#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watch/post_list.h"

namespace vigilo {

// The watch list carried to another machine: a UTF-8 text file, unlike
// posts.dat, which is a byte image of this one's records.
//
//     vigilo-list 1
//     <topic>\t<section>\t<session>\t<title>
//     ...
//
// The first line names the format and its version. Then one topic a line:
// the topic and section numbers in decimal, the session and the title as
// text, four fields split by tabs. In the two texts a backslash, a tab, a
// line feed and a carriage return are written \\, \t, \n and \r; any other
// backslash pair is a malformed line. Lines end with LF (CRLF and a leading
// byte-order mark are read too); empty lines are passed over. The title is
// for people and other tools: an import asks the checker for it anew.
inline constexpr std::string_view kTopicListHeader = "vigilo-list 1";
// A list file larger than this is no list (posts.dat holds at most
// kMaxPostTopics records, each line far below 2 KiB).
inline constexpr std::size_t kMaxTopicListBytes = std::size_t{512} << 20;

// Problems are listed for this many malformed lines at most; the rest are
// only counted (a file of nothing but bad lines would otherwise list millions).
inline constexpr std::size_t kListedProblems = 1000;

// The largest topic or section number a line may carry: the checker's
// requests and the topic dialog take signed 32-bit numbers.
inline constexpr uint32_t kMaxListedNumber = 2147483647;

struct ListedTopic {
    uint32_t id = 0;
    uint32_t forum = 0;
    std::string session;  // UTF-8
    std::string title;    // UTF-8
    bool operator==(const ListedTopic&) const = default;
};

struct TopicListText {
    // Empty: the text is a list of this format. Otherwise why it is not, in
    // one line; then topics and problems are empty.
    std::string refusal;
    std::vector<ListedTopic> topics;
    // "line N: why" for the first kListedProblems malformed lines; every
    // malformed line is passed over, and counted.
    std::vector<std::string> problems;
    std::size_t malformedLines = 0;
    // The same two for the window, in Russian ("строка N: ..."), UTF-8.
    std::string refusalShown;
    std::vector<std::string> problemsShown;
};

// The file's text for these topics.
std::string WriteTopicList(const std::vector<ListedTopic>& topics);
// The topics of a file's text. A text of more topic lines than a list holds
// (kMaxPostTopics) is refused.
TopicListText ReadTopicList(std::string_view text);

// The list's topics as the file carries them (texts turned from
// Windows-1251). The caller holds watchLock or is the only thread.
std::vector<ListedTopic> ListedTopics(const post_list& posts);

// Writes the list file at path atomically. kFileOk or kFileFailed.
int SaveTopicList(const std::vector<ListedTopic>& topics, const std::string& path);
// Reads the list file at path; a file that cannot be read or is too large is
// refused with its reason.
TopicListText LoadTopicList(const std::string& path, std::size_t maxBytes = kMaxTopicListBytes);

}  // namespace vigilo
