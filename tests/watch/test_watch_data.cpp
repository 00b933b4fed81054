/*
 * Exercises the data layer of the watch with no window or network: the record list and its
 * references, clearing the unseen marks under a lock, section titles, fixed-size text fields,
 * dates kept as day numbers, and the Windows-1251 codec. Records come from one small helper and
 * are handed to a list, which owns them; the tests keep the raw pointers from append to compare
 * with what lookups return. No state is shared between tests, so they may run in any order. Where
 * many inputs follow one rule, a table pairs each input with its exact result.
 */
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "watch/DateTime.h"
#include "watch/FieldText.h"
#include "watch/ForumSections.h"
#include "watch/SeenMarks.h"
#include "watch/WatchState.h"
#include "watch/post_list.h"

using namespace vigilo;

namespace {

std::unique_ptr<SPostInfo> Post(uint32_t id) {
    auto post = std::make_unique<SPostInfo>();
    post->id = id;
    return post;
}

TEST(SPostInfo, StartsAllZero) {
    const SPostInfo post;
    EXPECT_EQ(FieldText(post.name), "");
    EXPECT_EQ(FieldText(post.session), "");
    // Compares the whole array, since FieldText stops at the first NUL and would not notice
    // leftover bytes behind it.
    EXPECT_EQ(std::string(post.name, sizeof post.name), std::string(sizeof post.name, '\0'));
    EXPECT_EQ(post.forum + post.id, 0u);
    EXPECT_EQ(post.replies, 0);
    EXPECT_EQ(post.viewed, 0);
    EXPECT_EQ(post.lastQuery, 0.0);
    EXPECT_EQ(post.item, nullptr);
    EXPECT_EQ(post.isNew + post.expected, 0);
}

TEST(PostList, KeepsOrderAndFindsRecords) {
    post_list list;
    SPostInfo* a = list.append(Post(10));
    SPostInfo* b = list.append(Post(20));
    SPostInfo* c = list.append(Post(30));
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(list.at(0), a);
    EXPECT_EQ(list.at(2), c);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.FindById(20), b);
    EXPECT_EQ(list.FindById(40), nullptr);
    EXPECT_TRUE(list.contains(b));

    // Removal hands ownership back, so b still points to a live record while the checks below ask
    // the list about it.
    std::unique_ptr<SPostInfo> taken = list.remove(b);
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.at(1), c) << "removing keeps the others in order";
    EXPECT_FALSE(list.contains(b));
    EXPECT_EQ(list.remove(b), nullptr);

    // The returned owner is dropped at once, which destroys the record: from here on a and c must
    // not be dereferenced.
    list.remove(a);
    list.remove(c);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.at(0), nullptr);
}

TEST(PostList, AReferenceOutlivesNoRecord) {
    post_list list;
    SPostInfo* a = list.append(Post(10));
    const PostRef ref = post_list::refTo(a);
    EXPECT_EQ(list.Resolve(ref), a);

    // The same address listed again under a new identity is another record.
    std::unique_ptr<SPostInfo> taken = list.remove(a);
    // The record itself is still alive in taken; the reference fails because the list no longer
    // holds it.
    EXPECT_EQ(list.Resolve(ref), nullptr);
    SPostInfo* again = list.append(std::move(taken));
    // The rest of the test depends on this: with the address unchanged, only the identity given by
    // append can tell the old reference from the new one.
    ASSERT_EQ(again, a);
    EXPECT_EQ(list.Resolve(ref), nullptr);
    EXPECT_EQ(list.Resolve(post_list::refTo(again)), again);
    EXPECT_EQ(list.Resolve(PostRef{}), nullptr);
}

// The unseen marks before and after "mark all seen", one per topic.
struct SeenCase {
    const char* what;
    std::vector<uint8_t> marks;
    // What the first MarkAllSeen call must return for these marks.
    bool anySet;
};

TEST(MarkAllSeen, ClearsEveryMarkAndSaysWhetherAnyWasSet) {
    const SeenCase cases[] = {
        {"no topics", {}, false},
        {"all seen", {0, 0, 0}, false},
        {"three unseen", {1, 1, 1}, true},
        {"one unseen among seen", {0, 1, 0}, true},
        {"the last one unseen", {0, 0, 1}, true},
        // isNew is a byte of the file: anything but 0 counts as set.
        {"a mark other than 1", {0, 7}, true},
    };
    for (const SeenCase& c : cases) {
        SCOPED_TRACE(c.what);
        WatchState state;
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            SPostInfo* post = state.posts.append(Post(static_cast<uint32_t>(100 + i)));
            post->isNew = c.marks[i];
            // Three nonzero values that differ from each other, so that a count cleared or copied
            // by mistake shows up below.
            post->replies = 20;
            post->viewed = 17;
            post->expected = 2;
        }
        EXPECT_EQ(MarkAllSeen(state), c.anySet);
        // Without this, a list that had lost its records would pass the loop below with nothing
        // checked.
        ASSERT_EQ(state.posts.count(), c.marks.size());
        for (const auto& post : state.posts) {
            EXPECT_EQ(post->isNew, 0) << post->id;
            // Only the mark changes: the counts stay for the next change.
            EXPECT_EQ(post->replies, 20);
            EXPECT_EQ(post->viewed, 17);
            EXPECT_EQ(post->expected, 2);
        }
        EXPECT_FALSE(MarkAllSeen(state)) << "a second call finds nothing to clear";
    }
}

TEST(MarkAllSeen, WaitsForTheWatchLock) {
    WatchState state;
    state.posts.append(Post(1))->isNew = 1;
    std::atomic<bool> done{false};
    // Taken before the thread starts, so the marker cannot get in first.
    std::unique_lock held(state.watchLock);
    std::thread marker([&] {
        MarkAllSeen(state);
        done = true;
    });
    // While the listener holds the lock the record is not touched.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // EXPECT rather than ASSERT matters here: an early return would destroy a joinable thread,
    // which ends the whole program. A thread slow to start can only make this check pass, not fail
    // falsely.
    EXPECT_FALSE(done);
    EXPECT_EQ(state.posts.at(0)->isNew, 1);
    // Must come before join, or the marker would wait for the lock and this thread for the marker.
    held.unlock();
    marker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(state.posts.at(0)->isNew, 0);
}

TEST(ForumSections, TitlesByNumber) {
    EXPECT_EQ(forumSections.front().number, 3u);
    EXPECT_EQ(forumSections.back().number, 5u);
    EXPECT_EQ(ForumTitle(3), QString::fromUtf8(forumSections.front().title));
    EXPECT_EQ(ForumTitle(5), QString::fromUtf8(forumSections.back().title));
    // 0 to 2 lie below the lowest section, 8 and 12 are gaps, 20 is one past the highest, and the
    // last is the largest uint32_t.
    for (uint32_t none : {0u, 1u, 2u, 8u, 12u, 20u, 4294967295u})
        EXPECT_TRUE(ForumTitle(none).isEmpty()) << none;

    // The table's own order, which is not sorted by number. The loop runs to the table's size and
    // indexes this array with it, so a section added there needs its number here too.
    const uint32_t order[] = {3, 4, 16, 14, 15, 17, 11, 13, 18, 19, 10, 9, 7, 6, 5};
    for (std::size_t i = 0; i < forumSections.size(); ++i) {
        EXPECT_EQ(forumSections[i].number, order[i]);
        EXPECT_FALSE(ForumTitle(order[i]).isEmpty());
        EXPECT_EQ(ForumTitle(order[i]), QString::fromUtf8(forumSections[i].title));
        // Every title must survive the trip to Windows-1251 (the notice texts).
        EXPECT_EQ(FromCp1251(ToCp1251(ForumTitle(order[i]))), ForumTitle(order[i]));
    }
}

TEST(FieldText, ReadsToTheFirstNulOrTheFieldsEnd) {
    char field[5] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(FieldText(field), "ab");
    char full[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(FieldText(full), "abcde");

    // Five bytes hold four characters and the closing NUL, so "wxyz-too-long" is cut to "wxyz".
    SetFieldText(full, "wxyz-too-long");
    // The explicit length keeps the NUL in the expected string; a plain literal would end before
    // it.
    EXPECT_EQ(std::string(full, 5), std::string("wxyz\0", 5));
    SetFieldText(full, "q");
    EXPECT_EQ(std::string(full, 5), std::string("q\0\0\0\0", 5)) << "the rest is zeroed";
}

// Only the ends are trimmed, and codes count as unsigned: 0xA0 would be negative in a signed char
// and wrongly fall under 32. In the second row 0x7F stays, and so does the blank in front of it.
TEST(FieldText, TrimsCodesUpTo32) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  abc  ", "abc"},
        {"\t\r\n\x01\x1f abc \x7f", "abc \x7f"},
        {std::string_view("\0x\0", 3), "x"},
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xa0\xff", "\xa0\xff"},  // Windows-1251 letters are above 32
    };
    for (const auto& [typed, trimmed] : cases) EXPECT_EQ(TrimControls(typed), trimmed);
}

// Below zero the fraction still counts forward from midnight: -1.25 is day -1, 1899-12-29, plus a
// quarter day, 06:00. Seconds are cut, not rounded: 36526.999999 is 0.0864 s short of midnight and
// still reads 23:59:59.
TEST(DateTime, FormatsDaysSince1899) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {45351.5, "2024-02-29 12:00:00"},
        {45351.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0, "2024-02-29 13:05:09"},
        {1.0, "1899-12-31 00:00:00"},
        {-1.25, "1899-12-29 06:00:00"},  // the date is the whole part, the time the fraction
        {36526.999999, "2000-01-01 23:59:59"},
        {2958465.5, "9999-12-31 12:00:00"},
        {-693593.5, "0001-01-01 12:00:00"},
        {-693593.0, "0001-01-01 00:00:00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatDateTime(value), text) << value;
    EXPECT_EQ(FormatDateTime(DateTimeFromLocal(2024, 2, 29, 13, 5, 9)), "2024-02-29 13:05:09");
    EXPECT_EQ(DateTimeFromLocal(1899, 12, 30, 0, 0, 0), 0.0);
}

// The bounds apply after rounding: 2e-9 of a day is about 0.17 ms, close enough to midnight to
// land on the next day, here outside the calendar.
TEST(DateTime, ValuesNoCalendarHoldsGiveNoText) {
    const double cases[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e300,
        -1e300,
        std::numeric_limits<double>::max(),
        2958466.0,           // 10000-01-01
        2958466.0 - 2e-9,    // rounds up into year 10000
        -693594.0,           // before 0001-01-01
        -693593.9999999999,  // rounds down to before 0001-01-01
    };
    for (double value : cases) EXPECT_EQ(FormatDateTime(value), "") << value;
}

TEST(DateTime, NowIsTheLocalClock) {
    // Clock readings on both sides of the call bracket it, so a second that ticks over in between
    // does no harm.
    const std::time_t before = std::time(nullptr);
    const double now = NowAsDateTime();
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const double from =
        DateTimeFromLocal(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec);
    // time() drops the fraction of a second that now may carry, so the upper bound is one second
    // later.
    const double to = DateTimeFromLocal(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
                                        b.tm_min, b.tm_sec) +
                      1.0 / 86400;
    EXPECT_GE(now, from);
    EXPECT_LE(now, to);
}

TEST(TextCodec, RussianRoundTripsThroughWindows1251) {
    const QString text = QString::fromUtf8("Привет, мир! Ёё №");
    const std::string bytes = ToCp1251(text);
    // Spelled out as bytes, because a round trip alone would also pass if both directions shared
    // the same wrong table.
    EXPECT_EQ(bytes, "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xa8\xb8 \xb9");
    EXPECT_EQ(FromCp1251(bytes), text);

    // Every defined byte comes back as itself (0x98 is a hole in the code page).
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x98) continue;
        // Built by length, so that byte 0 makes a string of one character instead of an empty one.
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(ToCp1251(FromCp1251(one)), one) << byte;
    }
}

// The emoji takes two UTF-16 units in a QString yet must give a single mark. A real 0x1A must come
// through unchanged, so that byte in the output cannot be taken as a sign of a failed conversion.
TEST(TextCodec, CharactersOutsideWindows1251BecomeAQuestionMark) {
    const std::pair<const char*, std::string> cases[] = {
        {"中", "?"},
        {"a\xf0\x9f\x98\x80z", "a?z"},  // one character outside the BMP, one mark
        {"\xc3\xa9t\xc3\xa9", "?t?"},
        {"\x1a", "\x1a"},  // SUB is a character of its own
        {"", ""},
    };
    for (const auto& [utf8, cp1251] : cases) EXPECT_EQ(ToCp1251(QString::fromUtf8(utf8)), cp1251);
    // A lone surrogate is no character either.
    EXPECT_EQ(ToCp1251(QString(QChar(0xd800))), "?");
}

}  // namespace
