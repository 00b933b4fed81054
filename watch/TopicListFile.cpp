/*
 * Turns the watch list into a line-based text and back. On the way out, ListedTopics copies the
 * records into topics that SaveTopicList formats through WriteTopicList and puts in the file. On
 * the way in, LoadTopicList reads the bytes and ReadTopicList checks the first line, then hands
 * the non-empty lines after it to ReadLine. A bad first line or too many topics refuses the whole
 * text, while a bad topic line costs only itself. Reasons are built in English and Russian side by
 * side.
 */
#include "watch/TopicListFile.h"

#include <charconv>

#include <QStringDecoder>

#include "platform/FileOperations.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"
#include "watch/PostsFile.h"

namespace vigilo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFormatName = "vigilo-list";

// Going byte by byte suits UTF-8, where no byte of a multi-byte character equals one of these
// four. The result has no raw tab or line feed, which the reader relies on to split lines and
// fields.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// False for a backslash pair the format does not have, or one cut off.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the second character of the pair, so it is consumed with the backslash: two
        // backslashes and a t give one backslash and a plain t, not a tab.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    // Stateless makes a character cut off at the end an error instead of a remainder kept for a
    // next call. The decoder works only when its result is turned into a QString, so the
    // conversion below is needed although its value is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    return !decoder.hasError();
}

// Plain decimal digits only (no sign, no spaces), within the signed 32-bit
// range the checker's requests carry.
bool ReadNumber(std::string_view text, uint32_t& value) {
    // Ten characters are enough for the largest number; leading zeros count too, so 5 padded to
    // eleven digits is refused.
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    // Ten digits can still be too many: 9999999999 fails in from_chars as out of range for 32
    // bits, while 4000000000 fits the unsigned type and is stopped by the last comparison.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= kMaxListedNumber;
}

std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    // Replacing every byte outside printable ASCII keeps the message valid UTF-8 even where the
    // cut at 40 bytes splits a character. A two-byte letter shows as two question marks.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

// Why a topic line is malformed, for stderr and for the window; empty when
// it is not.
struct LineProblem {
    std::string english;
    std::string russian;
    bool empty() const { return english.empty(); }
};

// Reports the first problem found, in field order. By then topic may be partly filled, so the
// caller must use it only when the returned problem is empty.
LineProblem ReadLine(std::string_view line, ListedTopic& topic) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        // Without a further tab the count is npos and substr takes the rest, so a line always
        // gives at least one field, and a tab at its end gives an empty last one. An empty session
        // or title is therefore accepted.
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (fields.size() != 4) {
        const std::string found = std::to_string(fields.size());
        return {"4 tab-separated fields expected, " + found + " found",
                "ожидалось 4 поля через табуляцию, найдено " + found};
    }
    if (!ReadNumber(fields[0], topic.id) || topic.id == 0)
        return {"the topic number " + Quoted(fields[0]) + " is no number from 1 to 2147483647",
                "номер темы " + Quoted(fields[0]) + " не число от 1 до 2147483647"};
    if (!ReadNumber(fields[1], topic.forum))
        return {"the section number " + Quoted(fields[1]) + " is no number from 0 to 2147483647",
                "номер раздела " + Quoted(fields[1]) + " не число от 0 до 2147483647"};
    // Checked before unescaping, which swaps only ASCII bytes and so leaves valid text valid.
    if (!IsUtf8(fields[2]) || !IsUtf8(fields[3]))
        return {"the text is not UTF-8", "текст не в кодировке UTF-8"};
    if (!Unescape(fields[2], topic.session))
        return {"the session has a stray backslash", "в сессии лишняя обратная косая черта"};
    if (!Unescape(fields[3], topic.title))
        return {"the title has a stray backslash", "в заголовке лишняя обратная косая черта"};
    return {};
}

// Leaves topics and problems as they are, so it must be given a result that has collected none.
void Refuse(TopicListText& read, std::string english, std::string russian) {
    read.refusal = std::move(english);
    read.refusalShown = std::move(russian);
}

}  // namespace

std::string WriteTopicList(const std::vector<ListedTopic>& topics) {
    std::string text(kTopicListHeader);
    text += '\n';
    for (const ListedTopic& topic : topics) {
        text += std::to_string(topic.id);
        text += '\t';
        text += std::to_string(topic.forum);
        text += '\t';
        text += Escaped(topic.session);
        text += '\t';
        text += Escaped(topic.title);
        text += '\n';
    }
    return text;
}

TopicListText ReadTopicList(std::string_view text) {
    TopicListText read;
    // Removed first, or the comparison with the header below would fail.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::size_t number = 0;
    bool headerSeen = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed uses up the whole text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!headerSeen) {
            headerSeen = true;
            if (line == kTopicListHeader) continue;
            // Tells another version from a foreign file: "vigilo-list 2" is reported as version 2,
            // "vigilo-lists" as no list. The size test guards the index after it.
            if (line.starts_with(kFormatName) && line.size() > kFormatName.size() &&
                line[kFormatName.size()] == ' ') {
                const std::string version = Quoted(line.substr(kFormatName.size() + 1));
                Refuse(read,
                       "a Vigilo list of version " + version +
                           ", which this Vigilo cannot read (it reads version 1)",
                       "список Vigilo версии " + version +
                           ", а эта версия Vigilo читает только версию 1");
            } else {
                Refuse(read, "not a Vigilo list: its first line is not \"vigilo-list 1\"",
                       "это не список Vigilo: его первая строка не \"vigilo-list 1\"");
            }
            return read;
        }
        if (line.empty()) continue;
        ListedTopic topic;
        const LineProblem problem = ReadLine(line, topic);
        if (problem.empty()) {
            // Tested only when one more good line arrives, so a list of exactly kMaxPostTopics
            // passes, and malformed lines take no place.
            if (read.topics.size() == kMaxPostTopics) {
                const std::string most = std::to_string(kMaxPostTopics);
                // A fresh result drops the topics and problems gathered so far, as a refusal must
                // carry none.
                TopicListText refused;
                Refuse(refused, "more than " + most + " topics, the most a list holds",
                       "в нём больше " + most + " тем, а список вмещает не больше");
                return refused;
            }
            read.topics.push_back(std::move(topic));
        } else if (++read.malformedLines <= kListedProblems) {
            // The condition above counts every malformed line, even past the limit. Both lists
            // grow together, so equal positions speak of the same line.
            read.problems.push_back("line " + std::to_string(number) + ": " + problem.english);
            read.problemsShown.push_back("строка " + std::to_string(number) + ": " +
                                         problem.russian);
        }
    }
    // Any remaining byte would have counted as a first line, so this is reached only for an empty
    // text or a lone byte-order mark.
    if (!headerSeen)
        Refuse(read, "not a Vigilo list: the file is empty", "это не список Vigilo: файл пуст");
    return read;
}

std::vector<ListedTopic> ListedTopics(const post_list& posts) {
    std::vector<ListedTopic> topics;
    // The topics own their strings, so the result stays usable after watchLock is released.
    topics.reserve(posts.count());
    for (const auto& post : posts)
        topics.push_back({post->id, post->forum,
                          FromCp1251(FieldText(post->session)).toUtf8().toStdString(),
                          FromCp1251(FieldText(post->name)).toUtf8().toStdString()});
    return topics;
}

int SaveTopicList(const std::vector<ListedTopic>& topics, const std::string& path) {
    // Folds every other result code into kFileFailed, so callers have two outcomes to handle.
    return ReplaceFileAtomically(path, WriteTopicList(topics)) == kFileOk ? kFileOk : kFileFailed;
}

TopicListText LoadTopicList(const std::string& path, std::size_t maxBytes) {
    std::string bytes;
    const int read = ReadWholeFile(path, bytes, maxBytes);
    if (read == kFileOk) return ReadTopicList(bytes);
    TopicListText refused;
    if (read == kFileWrongSize)
        Refuse(refused, "the file is too large for a Vigilo list",
               "файл слишком велик для списка Vigilo");
    else
        Refuse(refused, "the file cannot be read", "файл не читается");
    return refused;
}

}  // namespace vigilo
