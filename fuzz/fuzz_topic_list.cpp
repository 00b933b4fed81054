// Any list file's text: ReadTopicList never fails; a refused text carries no
// topic and no problem; each problem names its line, and its Russian form for
// the window names the same one; refusals and problems, in both languages,
// are UTF-8 and carry no control byte to a terminal; every topic's numbers
// are in range and its texts are UTF-8 without the bytes that would break a
// line; and what WriteTopicList makes of the topics reads back as the same
// topics, with no problem and the same text when written again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "watch/TopicListFile.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length;
        uint32_t code;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool Printable(std::string_view line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TopicListText read = ReadTopicList(text);
    Require(read.refusal.empty() == read.refusalShown.empty(),
            "a refusal is told in both languages");
    if (!read.refusal.empty()) {
        Require(read.topics.empty() && read.problems.empty() && read.problemsShown.empty(),
                "a refused text carries nothing");
        Require(Printable(read.refusal) && Printable(read.refusalShown),
                "a refusal is one line without control bytes");
        Require(IsUtf8(read.refusal) && IsUtf8(read.refusalShown), "a refusal is UTF-8");
        return 0;
    }
    Require(read.problems.size() == read.problemsShown.size(),
            "each problem is told in both languages");
    Require(read.problems.size() == std::min(read.malformedLines, kListedProblems),
            "the first malformed lines are listed, the rest counted");
    for (std::size_t i = 0; i < read.problems.size(); ++i) {
        const std::string& problem = read.problems[i];
        const std::string& shown = read.problemsShown[i];
        Require(problem.rfind("line ", 0) == 0, "a problem names its line");
        const std::string number = problem.substr(5, problem.find(':') - 5);
        Require(shown.rfind("строка " + number + ": ", 0) == 0,
                "the window's problem names the same line");
        Require(Printable(problem) && Printable(shown),
                "a problem is one line without control bytes");
        Require(IsUtf8(problem) && IsUtf8(shown), "a problem is UTF-8");
    }
    for (const ListedTopic& topic : read.topics) {
        Require(topic.id >= 1 && topic.id <= kMaxListedNumber, "the topic number is in range");
        Require(topic.forum <= kMaxListedNumber, "the section number is in range");
        Require(IsUtf8(topic.session) && IsUtf8(topic.title), "the texts are UTF-8");
    }

    const std::string written = WriteTopicList(read.topics);
    Require(written.rfind(std::string(kTopicListHeader) + "\n", 0) == 0,
            "a written list starts with its header line");
    const TopicListText back = ReadTopicList(written);
    Require(back.refusal.empty(), "a written list is not refused");
    Require(back.problems.empty(), "a written list reads without a problem");
    Require(back.topics == read.topics, "a written list reads back as written");
    Require(WriteTopicList(back.topics) == written, "writing again changes nothing");
    return 0;
}
