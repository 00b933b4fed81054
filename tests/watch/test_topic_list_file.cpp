// The list file: what a text holds (a table of texts: marks, line ends,
// escapes, bad lines, texts that are no list), the round trip of every
// character a title may hold, and files on disk, a large and a too large one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "watch/FieldText.h"
#include "watch/PostsFile.h"
#include "watch/TopicListFile.h"

namespace vigilo::test {
namespace {

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<ListedTopic> topics;
    // "line N: ..." starts of the problems, in order.
    std::vector<std::string> problems;
    // A part of the refusal; empty: the text is a list.
    std::string refusal;
};

class ListReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ListReading, TakesTheGoodLinesAndNamesTheBadOnes) {
    const ReadCase& c = GetParam();
    const TopicListText read = ReadTopicList(c.text);
    if (!c.refusal.empty()) {
        EXPECT_NE(read.refusal.find(c.refusal), std::string::npos) << read.refusal;
        // The window says it in Russian.
        EXPECT_TRUE(read.refusalShown.starts_with("это не список Vigilo") ||
                    read.refusalShown.starts_with("список Vigilo версии"))
            << read.refusalShown;
        EXPECT_TRUE(read.topics.empty());
        EXPECT_TRUE(read.problems.empty());
        EXPECT_TRUE(read.problemsShown.empty());
        return;
    }
    EXPECT_EQ(read.refusal, "");
    EXPECT_EQ(read.refusalShown, "");
    EXPECT_EQ(read.topics, c.topics);
    ASSERT_EQ(read.problems.size(), c.problems.size());
    ASSERT_EQ(read.problemsShown.size(), c.problems.size());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(read.problems[i].rfind(c.problems[i], 0), 0u) << read.problems[i];
        // The window's line names the same line, in Russian.
        const std::string number = c.problems[i].substr(5, c.problems[i].find(':') - 5);
        EXPECT_EQ(read.problemsShown[i].rfind("строка " + number + ": ", 0), 0u)
            << read.problemsShown[i];
    }
}

const ListedTopic kFirst{101, 16, "", "Ноутбук"};
const ListedTopic kSecond{102, 3, "abc123", "Байкал"};

INSTANTIATE_TEST_SUITE_P(
    Texts, ListReading,
    ::testing::Values(
        ReadCase{"TwoTopics",
                 "vigilo-list 1\n101\t16\t\tНоутбук\n102\t3\tabc123\tБайкал\n",
                 {kFirst, kSecond},
                 {},
                 ""},
        ReadCase{"HeaderOnlyIsAnEmptyList", "vigilo-list 1\n", {}, {}, ""},
        ReadCase{"HeaderWithoutLineEnd", "vigilo-list 1", {}, {}, ""},
        ReadCase{"ByteOrderMarkAndCrLf",
                 "\xEF\xBB\xBFvigilo-list 1\r\n101\t16\t\tНоутбук\r\n102\t3\tabc123\tБайкал\r\n",
                 {kFirst, kSecond},
                 {},
                 ""},
        ReadCase{"LastLineWithoutLineEndAndBlankLines",
                 "vigilo-list 1\n\n101\t16\t\tНоутбук\n\r\n102\t3\tabc123\tБайкал",
                 {kFirst, kSecond},
                 {},
                 ""},
        ReadCase{"EscapedTabsLineEndsAndBackslashesQuotesAsTheyAre",
                 "vigilo-list 1\n7\t1\ts\\\\id\tA\\tB\\nC\\rD \"E\" 'F' \\\\t\n",
                 {{7, 1, "s\\id", "A\tB\nC\rD \"E\" 'F' \\t"}},
                 {},
                 ""},
        ReadCase{
            "BadLinesAreNamedAndPassedOver",
            "vigilo-list 1\n"
            "101\t16\t\tНоутбук\n"        // 2
            "abc\t16\t\tx\n"              // 3: no number
            "-5\t16\t\tx\n"               // 4: a sign
            "0\t16\t\tx\n"                // 5: no topic 0
            "2147483648\t16\t\tx\n"       // 6: beyond the checker's range
            "99999999999\t16\t\tx\n"      // 7: beyond 32 bits
            "12\tsixteen\t\tx\n"          // 8: a bad section
            "12\t16\tx\n"                 // 9: three fields
            "12\t16\t\tx\ty\n"            // 10: five fields
            "12\t16\t\t\xCD\xEE\xF3\n"    // 11: Windows-1251, not UTF-8
            "12\t16\t\tbad \\q escape\n"  // 12
            "12\t16\t\tcut off\\\n"       // 13
            " 12\t16\t\tx\n"              // 14: a blank before the number
            "102\t3\tabc123\tБайкал\n",   // 15
            {kFirst, kSecond},
            {"line 3: the topic number", "line 4: the topic number", "line 5: the topic number",
             "line 6: the topic number", "line 7: the topic number", "line 8: the section number",
             "line 9: 4 ", "line 10: 4 ", "line 11: the text is not UTF-8", "line 12: the title",
             "line 13: the title", "line 14: the topic number"},
            ""},
        ReadCase{"TheLargestNumbers",
                 "vigilo-list 1\n2147483647\t2147483647\t\t\n",
                 {{2147483647u, 2147483647u, "", ""}},
                 {},
                 ""},
        // Texts that are no list of this version: refused whole.
        ReadCase{"Empty", "", {}, {}, "empty"},
        ReadCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", {}, {}, "empty"},
        ReadCase{"NoHeader", "101\t16\t\tНоутбук\n", {}, {}, "not a Vigilo list"},
        ReadCase{"PostsDatBytes",
                 std::string("\x65\x00\x00\x00\x10\x00", 6),
                 {},
                 {},
                 "not a Vigilo list"},
        ReadCase{"ANewerVersion", "vigilo-list 2\n101\t16\t\tx\n", {}, {}, "version \"2\""},
        ReadCase{"AHeaderWithTrailingText", "vigilo-list 1 extra\n", {}, {}, "version"},
        ReadCase{"AHeaderInNonUtf8", "vigilo-list \xFF\n", {}, {}, "version \"?\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte a Windows-1251 field can hold comes back, tabs, line ends,
// backslashes and quotes among them.
TEST(ListWriting, EveryTitleComesBackAsItWas) {
    std::vector<ListedTopic> topics = {
        {1, 0, "", ""},
        {2, 16, "\\", "\t"},
        {3, 16, "\\t", "\\n\n\r\r\n"},
        {4, 2147483647, "sess\tion", "\"quoted\" and 'single' \\\\ end\\"},
        {5, 7, "Сессия", "Заголовок с ёЁ и №"},
    };
    std::string controls;
    for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
    topics.push_back({6, 1, controls, controls});
    const std::string text = WriteTopicList(topics);
    EXPECT_EQ(text.rfind("vigilo-list 1\n", 0), 0u);
    // One line per topic: no line end but the ones between the lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + static_cast<long>(topics.size()));
    const TopicListText read = ReadTopicList(text);
    EXPECT_EQ(read.refusal, "");
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.topics, topics);
}

TEST(ListWriting, WritesTheDocumentedLines) {
    EXPECT_EQ(WriteTopicList({{101, 16, "", "Ноутбук"}, {7, 1, "s\\id", "A\tB\nC"}}),
              "vigilo-list 1\n101\t16\t\tНоутбук\n7\t1\ts\\\\id\tA\\tB\\nC\n");
}

TEST(ListFromRecords, TurnsWindows1251IntoUtf8) {
    post_list posts;
    auto record = std::make_unique<SPostInfo>();
    record->id = 101;
    record->forum = 16;
    SetFieldText(record->name, "\xCD\xEE\xF3\xF2\xE1\xF3\xEA\t1");  // "Ноутбук\t1"
    SetFieldText(record->session, "abc");
    posts.append(std::move(record));
    EXPECT_EQ(ListedTopics(posts), (std::vector<ListedTopic>{{101, 16, "abc", "Ноутбук\t1"}}));
}

TEST(ListFiles, ALargeListIsReadWhole) {
    TempDir dir;
    std::vector<ListedTopic> topics;
    for (uint32_t id = 1; id <= 200'000; ++id)
        topics.push_back({id, id % 20, "", "Тема номер " + std::to_string(id)});
    ASSERT_EQ(SaveTopicList(topics, dir.file("big.txt")), 0);
    const TopicListText read = LoadTopicList(dir.file("big.txt"));
    EXPECT_EQ(read.refusal, "");
    EXPECT_EQ(read.topics.size(), topics.size());
    EXPECT_EQ(read.topics.back(), topics.back());
}

// A file of nothing but bad lines lists the first of them and counts the
// rest, so that its problems take no more room than its topics could.
TEST(ListReadingBounds, ProblemsBeyondTheListedOnesAreOnlyCounted) {
    std::string text = "vigilo-list 1\n101\t16\t\tx\n";
    const std::size_t bad = kListedProblems + 500;
    for (std::size_t i = 0; i < bad; ++i) text += "no topic\n";
    const TopicListText read = ReadTopicList(text);
    EXPECT_EQ(read.refusal, "");
    EXPECT_EQ(read.topics.size(), 1u);
    EXPECT_EQ(read.malformedLines, bad);
    ASSERT_EQ(read.problems.size(), kListedProblems);
    EXPECT_EQ(read.problemsShown.size(), kListedProblems);
    EXPECT_EQ(read.problems.front().rfind("line 3: ", 0), 0u);
    EXPECT_EQ(read.problems.back().rfind("line " + std::to_string(kListedProblems + 2) + ": ", 0),
              0u);
}

// More topics than a list holds (posts.dat's bound) is no list to import.
TEST(ListReadingBounds, MoreTopicsThanAListHoldsAreRefused) {
    std::string text = "vigilo-list 1\n";
    for (std::size_t id = 1; id <= kMaxPostTopics; ++id) text += std::to_string(id) + "\t1\t\t\n";
    EXPECT_EQ(ReadTopicList(text).topics.size(), kMaxPostTopics) << "as many as it holds";
    text += "999999\t1\t\t\n";
    const TopicListText read = ReadTopicList(text);
    EXPECT_NE(read.refusal.find("more than 200000 topics"), std::string::npos) << read.refusal;
    EXPECT_EQ(read.refusalShown.rfind("в нём больше 200000 тем", 0), 0u) << read.refusalShown;
    EXPECT_TRUE(read.topics.empty());
}

TEST(ListFiles, ATooLargeOrMissingFileIsRefused) {
    TempDir dir;
    const std::string path = dir.file("huge.txt");
    WriteFile(path, "vigilo-list 1\n");
    // A file past the bound, sparse so that nothing is written: only its size counts.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxTopicListBytes) + 1), 0);
    const TopicListText huge = LoadTopicList(path);
    EXPECT_NE(huge.refusal.find("too large"), std::string::npos) << huge.refusal;
    EXPECT_EQ(huge.refusalShown, "файл слишком велик для списка Vigilo");
    EXPECT_TRUE(huge.topics.empty());
    const TopicListText missing = LoadTopicList(dir.file("missing.txt"));
    EXPECT_NE(missing.refusal.find("cannot be read"), std::string::npos);
    EXPECT_EQ(missing.refusalShown, "файл не читается");
    EXPECT_NE(LoadTopicList(dir.path()).refusal, "");
}

TEST(ListFiles, AListThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    EXPECT_NE(SaveTopicList({}, dir.file("no-such-folder/list.txt")), 0);
}

}  // namespace
}  // namespace vigilo::test
