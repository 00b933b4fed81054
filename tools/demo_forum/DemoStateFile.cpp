/*
 * Keeps a DemoState as lines of text. Saving formats the whole state and replaces the file in one
 * step; loading reads the file up to a size limit and parses it line by line. A reply line names
 * no topic and belongs to the topic line before it, so the order of lines matters. Parsing fills a
 * state of its own and hands it over only at the end, so a failed load leaves the caller's state
 * as it was.
 */
#include "tools/demo_forum/DemoStateFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "platform/FileOperations.h"
#include "tools/demo_forum/DemoForum.h"

namespace vigilo {

namespace {

constexpr std::string_view kMagic = "vigilo-demo-forum 1";
// 64 << 20 is 67108864 bytes, or 64 MiB.
constexpr std::size_t kMaxFileBytes = 64 << 20;

// Splits off the first blank-separated word.
std::string_view Word(std::string_view& line) {
    // Without a blank, find gives npos: the word is the whole line and nothing is left. Two blanks
    // in a row give an empty word, which Number refuses.
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    return word;
}

// True only when the whole text is one number that fits T: "12x", an empty text and, for an
// unsigned T, "-1" all fail. value may already be written on a failure ("12x" leaves 12), so it
// must not be used then.
template <class T>
bool Number(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty() &&
           text.front() != '+';
}

}  // namespace

std::string FormatDemoState(const DemoState& state) {
    std::string text(kMagic);
    text += "\nnext-serial " + std::to_string(state.nextSerial) + "\n";
    for (const auto& topic : state.topics) {
        // The title goes last and as it is, because it may hold blanks: "topic 7 2 0 Hello world".
        // It must hold no control characters, which the parser refuses.
        text += "topic " + std::to_string(topic.id) + " " + std::to_string(topic.forum) + " " +
                (topic.deleted ? "1 " : "0 ") + topic.title + "\n";
        for (const auto& reply : topic.replies)
            text += "reply " + std::to_string(reply.serial) + " " + std::to_string(reply.postedAt) +
                    "\n";
    }
    return text;
}

bool ParseDemoState(std::string_view text, DemoState& state, std::string& error) {
    DemoState parsed;
    bool sawMagic = false, sawSerial = false;
    std::set<uint32_t> ids;
    uint64_t maxSerial = 0;
    int lineNumber = 0;
    // Returns false so that a caller can set the error and leave in one statement.
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };

    while (!text.empty()) {
        ++lineNumber;
        // The last line may lack its newline. Blank lines are skipped but counted, so the number
        // in an error matches an editor's.
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!sawMagic) {
            if (line != kMagic) return fail("not a demo forum state file");
            sawMagic = true;
            continue;
        }
        const std::string_view word = Word(line);
        if (word == "next-serial") {
            if (sawSerial || !Number(line, parsed.nextSerial)) return fail("bad next-serial");
            sawSerial = true;
        } else if (word == "topic") {
            DemoTopic topic;
            int deleted = 0;
            // Each Word call cuts one field off line, and || runs them from left to right, so the
            // order here is the order in the file. What remains is the title, possibly empty.
            if (!Number(Word(line), topic.id) || topic.id == 0 ||
                !Number(Word(line), topic.forum) || !Number(Word(line), deleted) || deleted < 0 ||
                deleted > 1)
                return fail("bad topic");
            if (!ids.insert(topic.id).second)
                return fail("topic " + std::to_string(topic.id) + " twice");
            // Where char is signed, the bytes of a non-ASCII UTF-8 letter are negative; without
            // the cast they would count as below 32.
            for (char c : line)
                if (static_cast<unsigned char>(c) < 32) return fail("control character in a title");
            topic.deleted = deleted == 1;
            topic.title = std::string(line);
            parsed.topics.push_back(std::move(topic));
        } else if (word == "reply") {
            if (parsed.topics.empty()) return fail("a reply before any topic");
            DemoReply reply;
            // The time takes all that is left of the line, so an extra word after it makes the
            // reply bad.
            if (!Number(Word(line), reply.serial) || !Number(line, reply.postedAt))
                return fail("bad reply");
            auto& replies = parsed.topics.back().replies;
            if (replies.size() >= DemoForum::kMaxRepliesPerTopic) return fail("too many replies");
            replies.push_back(reply);
            // The next serial is raised above this at the end: next-serial 5 with a highest reply
            // of 9 becomes 10. That also covers a file with no next-serial line.
            maxSerial = std::max(maxSerial, reply.serial);
        } else {
            return fail("unknown line");
        }
    }
    if (!sawMagic) return fail("empty file");
    // Adding 1 to the highest value would wrap to 0.
    if (maxSerial == std::numeric_limits<uint64_t>::max()) return fail("serials exhausted");
    // Serials stay unique even if the file was edited by hand.
    parsed.nextSerial = std::max(parsed.nextSerial, maxSerial + 1);
    state = std::move(parsed);
    return true;
}

bool LoadDemoStateFile(const std::string& path, DemoState& state, std::string& error) {
    std::string bytes;
    // The size is checked before the file is read into memory.
    switch (ReadWholeFile(path, bytes, kMaxFileBytes)) {
        case kFileOk:
            break;
        case kFileWrongSize:
            error = path + " is too large for a demo forum state, or could not be read whole";
            return false;
        default:
            error = "cannot read " + path;
            return false;
    }
    if (!ParseDemoState(bytes, state, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The caller must keep the state from changing meanwhile; DemoServer holds forumMutex_ for this.
bool SaveDemoStateFile(const std::string& path, const DemoState& state) {
    return ReplaceFileAtomically(path, FormatDemoState(state)) == kFileOk;
}

}  // namespace vigilo
