/*
 * Checks how a topic's web address is built from the settings and the topic's record, and which
 * reply it opens at. Each test starts from DefaultSettings, changes the fields its case is about,
 * makes a record with Topic and compares TopicUrl's text with a full literal address. The
 * double-click cases first pass the record through DoubleClickStart and hand its result to
 * TopicUrl, while the address cases supply the start themselves. PageStart, the rounding seen in
 * the double-click results, is tested alone at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "watch/FieldText.h"
#include "watch/TopicUrl.h"

namespace vigilo::test {
namespace {

// The grid's defaults, with the forum on a host of our choice.
SSetupInfo DefaultSettings() {
    SSetupInfo s;
    SetFieldText(s.forumUrl, "http://forum.example/forums/index.php");
    SetFieldText(s.topicVar, "t");
    SetFieldText(s.forumVar, "f");
    SetFieldText(s.sessionVar, "s");
    SetFieldText(s.startVar, "st");
    SetFieldText(s.extraVars, "act=ST");
    return s;
}

// The four numbers stand side by side, so swapped arguments still compile. With the default empty
// session the address has no session piece, although the settings name a variable for it.
SPostInfo Topic(uint32_t id, uint32_t forum, int32_t replies, int32_t viewed,
                const char* session = "") {
    SPostInfo post;
    post.id = id;
    post.forum = forum;
    post.replies = replies;
    post.viewed = viewed;
    SetFieldText(post.session, session);
    return post;
}

// Must stay the scheme and host used in DefaultSettings, because the double-click cases spell
// their addresses only from the path on.
constexpr const char* kHost = "http://forum.example";

struct DoubleClickCase {
    int32_t replies;
    int32_t viewed;
    const char* extra;
    int32_t start;
    const char* address;  // from the script's path on
};

// The worked examples: topic 345 in section 3, no session.
class DoubleClickExamples : public ::testing::TestWithParam<DoubleClickCase> {};

// With unseen replies the start is the viewed count: 75 replies and 40 viewed give 40. Otherwise
// it is the first reply of the last page: 75 and 75 give 60, and 35 with 40 viewed gives 30.
TEST_P(DoubleClickExamples, StartAndAddress) {
    const DoubleClickCase& c = GetParam();
    SSetupInfo settings = DefaultSettings();
    // Overrides the default text; an empty one still leaves its separator, hence "?&t=345".
    SetFieldText(settings.extraVars, c.extra);
    const SPostInfo post = Topic(345, 3, c.replies, c.viewed);
    EXPECT_EQ(DoubleClickStart(post), c.start);
    EXPECT_EQ(TopicUrl(settings, post, DoubleClickStart(post)), std::string(kHost) + c.address);
}

// No name generator is given, so these cases are known by their index, and inserting one in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Examples, DoubleClickExamples,
    ::testing::Values(
        DoubleClickCase{75, 40, "act=ST", 40, "/forums/index.php?act=ST&t=345&f=3&st=40"},
        DoubleClickCase{75, 75, "act=ST", 60, "/forums/index.php?act=ST&t=345&f=3&st=60"},
        DoubleClickCase{29, 29, "act=ST", 0, "/forums/index.php?act=ST&t=345&f=3&st=0"},
        DoubleClickCase{75, 75, "", 60, "/forums/index.php?&t=345&f=3&st=60"},
        // One unseen reply: the page opens at it.
        DoubleClickCase{75, 74, "act=ST", 74, "/forums/index.php?act=ST&t=345&f=3&st=74"},
        // A fall while a change was pending: viewed above replies.
        DoubleClickCase{35, 40, "act=ST", 30, "/forums/index.php?act=ST&t=345&f=3&st=30"}));

struct PieceCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(SSetupInfo&)> settings;
    uint32_t id;
    const char* session;
    int32_t start;
    const char* address;  // whole
};

class AddressPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(AddressPieces, Glued) {
    const PieceCase& c = GetParam();
    SSetupInfo settings = DefaultSettings();
    c.settings(settings);
    // The counts of 10 do not affect the expected address: its start comes from the case, as 60 in
    // the first one shows.
    const SPostInfo post = Topic(c.id, 3, 10, 10, c.session);
    EXPECT_EQ(TopicUrl(settings, post, c.start), c.address);
}

// For cases that need the defaults untouched; an empty std::function would throw when called.
void Keep(SSetupInfo&) {}

// An empty variable name drops the forum, start or session piece whole, but the topic piece stays
// as "&=345". The session also goes when its own text is empty. Ids from 2147483648 up would print
// as negative if they passed through a signed 32-bit type.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AddressPieces,
    ::testing::Values(
        PieceCase{"SessionFollowsStart", Keep, 345, "a7f3", 60,
                  "http://forum.example/forums/index.php?act=ST&t=345&f=3&st=60&s=a7f3"},
        PieceCase{"EmptyScriptAddressStartsWithQuestionMark",
                  [](SSetupInfo& s) { SetFieldText(s.forumUrl, ""); }, 345, "", 0,
                  "?act=ST&t=345&f=3&st=0"},
        PieceCase{"EmptyTopicVariableKeepsItsPiece",
                  [](SSetupInfo& s) { SetFieldText(s.topicVar, ""); }, 345, "", 0,
                  "http://forum.example/forums/index.php?act=ST&=345&f=3&st=0"},
        PieceCase{"EmptyForumVariableDropsItsPiece",
                  [](SSetupInfo& s) { SetFieldText(s.forumVar, ""); }, 345, "s1", 0,
                  "http://forum.example/forums/index.php?act=ST&t=345&st=0&s=s1"},
        PieceCase{"EmptyStartVariableDropsItsPiece",
                  [](SSetupInfo& s) { SetFieldText(s.startVar, ""); }, 345, "s1", 0,
                  "http://forum.example/forums/index.php?act=ST&t=345&f=3&s=s1"},
        PieceCase{"EmptySessionVariableDropsTheSession",
                  [](SSetupInfo& s) { SetFieldText(s.sessionVar, ""); }, 345, "s1", 0,
                  "http://forum.example/forums/index.php?act=ST&t=345&f=3&st=0"},
        PieceCase{"EmptySessionTextDropsTheSession", Keep, 345, "", 0,
                  "http://forum.example/forums/index.php?act=ST&t=345&f=3&st=0"},
        PieceCase{"EveryOptionalPieceGone",
                  [](SSetupInfo& s) {
                      // With all six texts empty only the fixed "?", "&" and "=" remain around the
                      // id, giving "?&=7"; the session "s1" is dropped for want of a variable
                      // name.
                      SetFieldText(s.forumUrl, "");
                      SetFieldText(s.extraVars, "");
                      SetFieldText(s.topicVar, "");
                      SetFieldText(s.forumVar, "");
                      SetFieldText(s.startVar, "");
                      SetFieldText(s.sessionVar, "");
                  },
                  7, "s1", 0, "?&=7"},
        PieceCase{"NumberAtTwoToThe31IsUnsigned", Keep, 2147483648u, "", 0,
                  "http://forum.example/forums/index.php?act=ST&t=2147483648&f=3&st=0"},
        PieceCase{"LargestNumberIsUnsigned", Keep, 4294967295u, "", 0,
                  "http://forum.example/forums/index.php?act=ST&t=4294967295&f=3&st=0"},
        PieceCase{"NegativeStartKeepsItsSign", Keep, 345, "", -1,
                  "http://forum.example/forums/index.php?act=ST&t=345&f=3&st=-1"},
        // Nothing is escaped: the texts go in as they are.
        PieceCase{"TextsCopiedUnescaped",
                  [](SSetupInfo& s) { SetFieldText(s.extraVars, "act=ST&x=a b"); }, 345,
                  "\xF1\xE5\xF1\xF1\xE8\xFF", 0,
                  "http://forum.example/forums/"
                  "index.php?act=ST&x=a b&t=345&f=3&st=0&s=\xF1\xE5\xF1\xF1\xE8\xFF"}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

TEST(PageStart, IsTheFirstRecordOfTheThirtyReplyPage) {
    // Pairs of reply count and expected start, on both sides of the page edges: 29 gives 0, 30
    // gives 30. The largest int32_t gives 71582788 * 30 = 2147483640, so rounding must not add to
    // the count first, which would overflow.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0}, {1, 0}, {29, 0}, {30, 30}, {59, 30}, {60, 60}, {75, 60}, {2147483647, 2147483640}};
    for (const auto& [replies, start] : cases) EXPECT_EQ(PageStart(replies), start) << replies;
}

}  // namespace
}  // namespace vigilo::test
