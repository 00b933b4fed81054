/*
 * Checks how fifteen settings travel between the grid where they are typed, a record in memory,
 * the 2442 bytes of setup.dat and a store for the proxy password. Saving turns the cells into the
 * record, puts corrected numbers back in the grid, writes the file with the password field zeroed
 * and, if a proxy user is given, hands the password to the store. Loading runs the other way and
 * asks the store when the file names a user but holds no password. Expected files are built from
 * an offset table kept here, so a mistake shared by the program's encoder and decoder still shows.
 * The file tests share one folder, grid, record and store across their steps.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <iterator>
#include <map>
#include <utility>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "platform/DirectoryLock.h"
#include "platform/FileOperations.h"
#include "platform/KeychainCredentialStore.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/MemoryCredentialStore.h"
#include "watch/FieldText.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"
#include "watch/SetupImage.h"

using namespace vigilo;
using namespace vigilo::test;

namespace {

// setup.dat's layout, written down here from the file format.
struct FieldLayout {
    // Counted in bytes from the start of the file.
    std::size_t offset;
    std::size_t width;
    // True for a four-byte unsigned number stored low byte first, false for text in Windows-1251.
    bool number;
};
// The index is the grid's row. The fields follow one another without gaps: each offset is the one
// before plus its width, and the last, 2342 + 100, gives the file's size of 2442.
constexpr FieldLayout kLayout[15] = {
    {0, 512, false},    {512, 100, false},  {612, 100, false},  {712, 100, false},
    {812, 512, false},  {1324, 100, false}, {1424, 100, false}, {1524, 100, false},
    {1624, 100, false}, {1724, 255, false}, {1979, 4, true},    {1983, 255, false},
    {2238, 4, true},    {2242, 100, false}, {2342, 100, false},
};

using Cells = std::array<std::string, 15>;  // Windows-1251 texts; numbers in decimal

// The same values the grid starts with, as the grid's own test checks, so saving an untouched grid
// must give exactly this image.
const Cells kDefaults{"http://127.0.0.1:8787/forums/post_test.php",
                      "post_id",
                      "name",
                      "how_many",
                      "http://127.0.0.1:8787/forums/index.php",
                      "t",
                      "f",
                      "s",
                      "st",
                      "act=ST",
                      "300",
                      "",
                      "0",
                      "",
                      ""};

// Starts from zeros, so whatever a text does not fill is NUL up to the end of its field. The
// comparisons are of whole files, and stray bytes behind a text would fail them.
std::string SetupFileImage(const Cells& cells) {
    std::string image(2442, '\0');
    for (int r = 0; r < 15; ++r) {
        if (kLayout[r].number)
            Put32(image, kLayout[r].offset, static_cast<uint32_t>(std::stoul(cells[r])));
        else
            PutText(image, kLayout[r].offset, cells[r]);
    }
    return image;
}

// Joins four bytes, low byte first: 300 is stored as 2C 01 00 00, giving 44 + 256. The cast to
// uint8_t comes before the widening because a plain char may be signed, and 0xFF would then spread
// ones over the upper bytes.
uint32_t NumberAt(const std::string& image, std::size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(image[offset + i])) << (8 * i);
    return v;
}

// The text bytes of a record field, to the first NUL.
std::string RecordText(const SSetupInfo& setup, int row) {
    const auto field = SettingText(setup, kSettingRows[row]);
    // strnlen stops at the field's width, since a text that fills its field has no NUL to end it.
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

class SetupFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    std::string dir() const { return temp_.path().toStdString(); }
    std::string path(const char* name = "setup.dat") const { return JoinPath(dir(), name); }
    // A missing file gives a text that no image equals, so a comparison fails with a readable
    // message instead of reading an empty optional.
    std::string fileBytes() const { return ReadFile(path()).value_or("<missing>"); }
    // Returns 0 on success. The tests below expect 5 where there is no file and 1 where its size
    // is wrong.
    int load() { return LoadSetup(state_, grid_, store_, dir()); }
    int save() { return SaveSetup(state_, grid_, store_, dir()); }

    // Declared first and therefore destroyed last, after the objects that were used with the
    // folder.
    QTemporaryDir temp_;
    WatchState state_;
    SettingsGrid grid_;
    // Keeps its entries in memory and counts reads and writes, so tests can also show that the
    // store was not asked at all.
    MemoryCredentialStore store_;
};

TEST(SetupImage, DecodesAndEncodesAtTheDocumentedOffsets) {
    Cells cells = kDefaults;
    cells[0] = "http://checker.example/forums/post_test.php";
    cells[9] = "\xc4\xee\xef=1";  // "Доп=1" in Windows-1251
    cells[10] = "4294967295";
    cells[11] = "proxy.example";
    cells[12] = "3128";
    cells[13] = "bob";
    // A password as another program might leave it in the file: decoding must return it, while
    // encoding must blank it.
    cells[14] = "from-elsewhere";
    const std::string image = SetupFileImage(cells);

    const SSetupInfo setup = DecodeSetupRecord(reinterpret_cast<const uint8_t*>(image.data()));
    for (int r = 0; r < 15; ++r) {
        SCOPED_TRACE(r);
        if (kLayout[r].number)
            EXPECT_EQ(SettingNumber(setup, kSettingRows[r]), std::stoul(cells[r]));
        else
            EXPECT_EQ(RecordText(setup, r), cells[r]);
    }
    // The loop above goes through the table of rows; these two lines check that the rows for the
    // numbers lead to the named fields.
    EXPECT_EQ(setup.interval, 4294967295u);
    EXPECT_EQ(setup.proxyPort, 3128u);

    // Filled with 0x55 rather than zeros, so any byte the encoder fails to write, such as the tail
    // of a short text, differs from the expected image.
    std::string encoded(2442, '\x55');
    EncodeSetupRecord(setup, reinterpret_cast<uint8_t*>(encoded.data()));
    cells[14] = "";
    EXPECT_EQ(encoded, SetupFileImage(cells)) << "the password must be zero-filled";
}

TEST(SettingsGrid, HasFixedKeysAndEditableValues) {
    SettingsGrid grid;
    ASSERT_EQ(grid.rowCount(), 15);
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), Utf8("Название параметра"));
    EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), Utf8("Значение параметра"));

    const char* keys[15] = {"Адрес скрипта-чекера",
                            "Get-переменная поста для скрипта-чекера",
                            "Ключ для получения имени поста",
                            "Ключ для получения количества ответов",
                            "Адрес скрипта форума",
                            "Get-g\xd0\xb5ременная темы",  // Latin g, then Cyrillic
                            "Get-переменная форума",
                            "Get-переменная сессии",
                            "Get-переменная первой записи на странице",
                            "Доп. get-переменные и их значения",
                            "Интервал проверки (сек)",
                            "Прокси",
                            "Порт прокси",
                            "Логин прокси",
                            "Пароль прокси"};
    for (int r = 0; r < 15; ++r) {
        SCOPED_TRACE(r);
        const QModelIndex key = grid.index(r, 0);
        const QModelIndex value = grid.index(r, 1);
        EXPECT_EQ(grid.data(key).toString(), Utf8(keys[r]));
        EXPECT_FALSE(grid.flags(key) & Qt::ItemIsEditable);
        EXPECT_TRUE(grid.flags(value) & Qt::ItemIsEditable);
        EXPECT_EQ(grid.data(value, Qt::EditRole).toString(), Utf8(kDefaults[r].c_str()));
        // Refusing the edit by flag is not enough, since setData can be called directly; it must
        // return false and leave the key as it was.
        EXPECT_FALSE(grid.setData(key, "changed"));
        EXPECT_EQ(grid.data(key).toString(), Utf8(keys[r]));
        // The whole key where the column cuts it, and beside each value.
        EXPECT_EQ(grid.data(key, Qt::ToolTipRole).toString(), Utf8(keys[r]));
        EXPECT_EQ(grid.data(value, Qt::AccessibleDescriptionRole).toString(), Utf8(keys[r]));
    }
    // The topic variable's key keeps its Latin g after "Get-"; the rest of
    // the Russian words is Cyrillic.
    const QString topicKey = grid.data(grid.index(SettingsGrid::TopicVar, 0)).toString();
    EXPECT_EQ(topicKey, QStringLiteral("Get-gеременная темы"));
    // Position 4 comes right after the four characters of "Get-". The loop that follows starts at
    // 5 and accepts Cyrillic letters and spaces alone.
    EXPECT_EQ(topicKey[4], u'g');
    for (QChar c : topicKey.mid(5))
        EXPECT_TRUE(c.isSpace() || c.script() == QChar::Script_Cyrillic) << topicKey.toStdString();
}

// The sixth key byte by byte: "Get-", a Latin g (0x67) where the Russian word
// would have its first letter, then Cyrillic from "е" (0xD0 0xB5) on. On the
// screen the two spellings look alike, so only the bytes tell them apart.
TEST(SettingsGrid, TheTopicVariablesKeyIsExactlyTheseBytes) {
    // Unsigned, because values such as 0xd0 do not fit a signed char and would be refused inside
    // the braces.
    const unsigned char expected[] = {0x47, 0x65, 0x74, 0x2d, 0x67, 0xd0, 0xb5, 0xd1,
                                      0x80, 0xd0, 0xb5, 0xd0, 0xbc, 0xd0, 0xb5, 0xd0,
                                      0xbd, 0xd0, 0xbd, 0xd0, 0xb0, 0xd1, 0x8f, 0x20,
                                      0xd1, 0x82, 0xd0, 0xb5, 0xd0, 0xbc, 0xd1, 0x8b};
    const std::string bytes(std::begin(expected), std::end(expected));
    EXPECT_EQ(std::string(kSettingRows[SettingsGrid::TopicVar].key), bytes);

    // And so wherever the grid shows or names it.
    SettingsGrid grid;
    const QModelIndex key = grid.index(SettingsGrid::TopicVar, SettingsGrid::KeyColumn);
    const QModelIndex value = grid.index(SettingsGrid::TopicVar, SettingsGrid::ValueColumn);
    // Covers the key as shown, as a tooltip and as the description beside the value. Comparing
    // UTF-8 bytes catches a Latin letter swapped for its Cyrillic twin in any of the three.
    for (const auto& [index, role] :
         {std::pair{key, int(Qt::DisplayRole)}, std::pair{key, int(Qt::ToolTipRole)},
          std::pair{value, int(Qt::AccessibleDescriptionRole)}}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(grid.data(index, role).toString().toUtf8().toStdString(), bytes);
    }
}

TEST(SettingsGrid, MasksThePasswordOneCharacterEach) {
    SettingsGrid grid;
    std::vector<QModelIndex> changed;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changed.push_back(from); });
    const QModelIndex password = grid.index(SettingsGrid::ProxyPassword, 1);
    // Six Cyrillic letters and one character outside the BMP (two UTF-16 units).
    const QString typed = Utf8("пароль\xf0\x9f\x94\x91");
    ASSERT_TRUE(grid.setData(password, typed));
    // Exactly one signal, for the password cell itself: a view redraws by it, and further signals
    // would mean that other cells were reported as changed.
    EXPECT_EQ(changed, std::vector<QModelIndex>{password});
    EXPECT_EQ(grid.value(SettingsGrid::ProxyPassword), typed);
    EXPECT_EQ(grid.data(password, Qt::EditRole).toString(), typed);
    // Seven dots for a string of eight UTF-16 units: six letters and one surrogate pair. Counting
    // units would show eight and tell a wrong length.
    EXPECT_EQ(grid.data(password, Qt::DisplayRole).toString(), Utf8("•••••••"));
    // Other rows show what they hold.
    grid.setValue(SettingsGrid::ProxyUser, "bob");
    EXPECT_EQ(grid.data(grid.index(SettingsGrid::ProxyUser, 1)).toString(), "bob");

    grid.ResetToDefaults();
    EXPECT_EQ(grid.data(password).toString(), "");
    EXPECT_EQ(grid.value(SettingsGrid::ProxyUser), "");
}

TEST_F(SetupFileTest, WithoutSetupDatTheDefaultsAreWritten) {
    EXPECT_EQ(load(), 5);
    EXPECT_EQ(grid_.value(SettingsGrid::ExtraVars), "act=ST");
    EXPECT_EQ(state_.settings.interval, 0u) << "the record is untouched by a failed load";

    // The failed load left the grid at its defaults, so saving now creates the file from them and
    // fills the record at the same time.
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(fileBytes(), SetupFileImage(kDefaults));
    EXPECT_EQ(state_.settings.interval, 300u);
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::CheckerUrl), kDefaults[0]);
    EXPECT_EQ(store_.reads + store_.writes, 0) << "no proxy user, no store";
}

TEST_F(SetupFileTest, AFileOfAnotherSizeIsKeptAsideAndReplacedByDefaults) {
    const std::string good = SetupFileImage(kDefaults);
    // One byte short, one byte long and empty: the size must match exactly, and an empty file
    // counts as damaged (1), not as missing (5).
    for (const std::string& content : {good.substr(0, 2441), good + "x", std::string()}) {
        SCOPED_TRACE(content.size());
        WriteFile(path(), content);
        grid_.setValue(SettingsGrid::ProxyHost, "typed before");
        state_.settings.proxyPort = 77;
        EXPECT_EQ(load(), 1);
        EXPECT_EQ(grid_.value(SettingsGrid::ProxyHost), "typed before");
        EXPECT_EQ(state_.settings.proxyPort, 77u);
        EXPECT_FALSE(std::filesystem::exists(path()));
        // Needed because the refused load left "typed before" in the grid, and without the reset
        // it would be saved into the new file.
        grid_.ResetToDefaults();
        ASSERT_EQ(save(), 0);
        EXPECT_EQ(fileBytes(), good);
    }
    // Each round moved its own file aside under the next free name, so none of the three was
    // written over by a later one.
    EXPECT_EQ(ReadFile(path("setup.dat.bad")), good.substr(0, 2441));
    EXPECT_EQ(ReadFile(path("setup.dat.bad.1")), good + "x");
    EXPECT_EQ(ReadFile(path("setup.dat.bad.2")), "");
}

TEST_F(SetupFileTest, LoadingClearsTheTemporariesOfInterruptedSaves) {
    ASSERT_EQ(save(), 0);
    WriteFile(path(".setup.dat.k9Zq0B"), std::string(1000, 'x'));  // a save cut short
    // Has the same shape of name but belongs to another data file. The clearing must match the
    // full file name in front of the suffix, or it could delete a save of posts.dat.
    WriteFile(path(".posts.dat.k9Zq0B"), "posts.dat's own");
    ASSERT_EQ(load(), 0);
    EXPECT_FALSE(std::filesystem::exists(path(".setup.dat.k9Zq0B")));
    EXPECT_TRUE(std::filesystem::exists(path(".posts.dat.k9Zq0B")));
    EXPECT_EQ(fileBytes(), SetupFileImage(kDefaults));
}

TEST_F(SetupFileTest, LoadFillsRecordAndGridFromTheFile) {
    Cells cells = kDefaults;
    cells[1] = "\xef\xee\xf1\xf2";     // "пост"
    // Fills bytes 1324 to 1423 completely. The next field begins at 1424 with "f", so a reader
    // that runs on to the next NUL would give a hundred t's and an f.
    cells[5] = std::string(100, 't');  // a field with no NUL: read to its end
    cells[10] = "4294967295";
    cells[12] = "8080";
    WriteFile(path(), SetupFileImage(cells));

    ASSERT_EQ(load(), 0);
    EXPECT_EQ(grid_.value(SettingsGrid::PostVar), Utf8("пост"));
    EXPECT_EQ(grid_.value(SettingsGrid::TopicVar), QString(100, u't'));
    EXPECT_EQ(grid_.value(SettingsGrid::Interval), "4294967295");
    EXPECT_EQ(grid_.value(SettingsGrid::ProxyPort), "8080");
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::PostVar), cells[1]);
    EXPECT_EQ(state_.settings.interval, 4294967295u);
    EXPECT_EQ(state_.settings.proxyPort, 8080u);
    EXPECT_EQ(fileBytes(), SetupFileImage(cells)) << "loading changes no file";
}

TEST_F(SetupFileTest, NumberRowsFollowTheNumberRule) {
    struct Case {
        const char* typed;
        uint32_t interval;  // row 11, default 300
        uint32_t port;      // row 13, default 0
    };
    // A number is read as a signed 32-bit value: leading spaces, a sign and leading zeros are
    // fine, while anything after the digits spoils it and brings back the row's own default. So
    // 2147483647 is kept and 2147483648 is not. A negative is stored as its unsigned equivalent,
    // -1 as 4294967295.
    const Case cases[] = {
        {"abc", 300, 0},
        {"-1", 4294967295u, 4294967295u},
        {"", 300, 0},
        {"   ", 300, 0},
        {" 42", 42, 42},
        {"42 ", 300, 0},
        {"+7", 7, 7},
        {"007", 7, 7},
        {"-", 300, 0},
        {"4 2", 300, 0},
        {"0x10", 300, 0},
        {"1e3", 300, 0},
        {"\xd9\xa3", 300, 0},  // ARABIC-INDIC DIGIT THREE
        {"2147483647", 2147483647u, 2147483647u},
        {"2147483648", 300, 0},
        {"-2147483648", 2147483648u, 2147483648u},
        {"-2147483649", 300, 0},
        {"99999999999999999999", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        grid_.setValue(SettingsGrid::Interval, Utf8(c.typed));
        grid_.setValue(SettingsGrid::ProxyPort, Utf8(c.typed));
        ASSERT_EQ(save(), 0);
        EXPECT_EQ(state_.settings.interval, c.interval);
        EXPECT_EQ(state_.settings.proxyPort, c.port);
        // The cell is rewritten with the number actually stored, so "007" shows as 7 and "abc" as
        // 300; the user sees what will be used.
        EXPECT_EQ(grid_.value(SettingsGrid::Interval), QString::number(c.interval));
        EXPECT_EQ(grid_.value(SettingsGrid::ProxyPort), QString::number(c.port));
        const std::string bytes = fileBytes();
        ASSERT_EQ(bytes.size(), 2442u);
        EXPECT_EQ(NumberAt(bytes, 1979), c.interval);
        EXPECT_EQ(NumberAt(bytes, 2238), c.port);
    }
}

TEST_F(SetupFileTest, TextRowsAreTrimmedInTheRecordOnly) {
    // Control characters count as blanks at both ends, so \x01 goes with the spaces around it,
    // while \x02 between the letters stays.
    const QString typed = Utf8(" \t\x01 post\x02id\r\n ");
    grid_.setValue(SettingsGrid::PostVar, typed);
    grid_.setValue(SettingsGrid::ProxyHost, Utf8("   "));
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::PostVar), "post\x02id");
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyHost), "");
    EXPECT_EQ(grid_.value(SettingsGrid::PostVar), typed) << "the cell keeps what was typed";

    // A fresh grid shows what the file holds. The trimmed text comes back, although the first grid
    // still has the blanks.
    SettingsGrid fresh;
    WatchState freshState;
    ASSERT_EQ(LoadSetup(freshState, fresh, store_, dir()), 0);
    EXPECT_EQ(fresh.value(SettingsGrid::PostVar), Utf8("post\x02id"));
}

TEST_F(SetupFileTest, TextsAreWindows1251AndCutToTheirField) {
    grid_.setValue(SettingsGrid::ExtraVars, Utf8("раздел=Новости&x=€&y=中"));
    grid_.setValue(SettingsGrid::PostVar, QString(150, u'a'));
    grid_.setValue(SettingsGrid::CheckerUrl, QString(600, u'я'));
    ASSERT_EQ(save(), 0);

    // The euro sign has a place in Windows-1251, 0x88, while the Chinese character has none and
    // becomes a question mark. Cutting leaves room for a closing NUL: 150 letters become 99 in a
    // field of 100, and 600 become 511 in one of 512. The cut counts converted bytes, one for each
    // Cyrillic letter, not UTF-8 bytes.
    Cells expected = kDefaults;
    expected[9] = "\xf0\xe0\xe7\xe4\xe5\xeb=\xcd\xee\xe2\xee\xf1\xf2\xe8&x=\x88&y=?";
    expected[1] = std::string(99, 'a');
    expected[0] = std::string(511, '\xff');
    EXPECT_EQ(fileBytes(), SetupFileImage(expected));
}

TEST_F(SetupFileTest, APasswordFromAnotherProgramMovesIntoTheStore) {
    Cells cells = kDefaults;
    cells[11] = "proxy.example";
    cells[12] = "3128";
    cells[13] = "bob";
    cells[14] = "s3cret";
    WriteFile(path(), SetupFileImage(cells));

    ASSERT_EQ(load(), 0);
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyPassword), "s3cret");
    EXPECT_EQ(grid_.value(SettingsGrid::ProxyPassword), "s3cret");
    EXPECT_EQ(store_.reads, 0) << "the file's own password comes first";

    // The move happens here and not at the load: the file loses its password and the store gains
    // it under the folder's key.
    ASSERT_EQ(save(), 0);
    cells[14] = "";
    EXPECT_EQ(fileBytes(), SetupFileImage(cells));
    EXPECT_EQ(store_.entries,
              (std::map<std::string, std::string>{{"proxy-password:" + dir(), "s3cret"}}));

    // An empty record and grid, so the password found now can have come from the store alone, the
    // file's field being blank.
    WatchState next;
    SettingsGrid nextGrid;
    ASSERT_EQ(LoadSetup(next, nextGrid, store_, dir()), 0);
    EXPECT_EQ(RecordText(next.settings, SettingsGrid::ProxyPassword), "s3cret");
    EXPECT_EQ(nextGrid.value(SettingsGrid::ProxyPassword), "s3cret");
}

TEST_F(SetupFileTest, ThePasswordNeverReachesSetupDat) {
    grid_.setValue(SettingsGrid::ProxyUser, "bob");
    grid_.setValue(SettingsGrid::ProxyPassword, Utf8(" пароль-42 "));
    ASSERT_EQ(save(), 0);
    // Looks for the ASCII tail because it has the same bytes in UTF-8 and Windows-1251, so the
    // search works whichever encoding might have leaked.
    EXPECT_EQ(fileBytes().find("-42"), std::string::npos);
    // The store gets the trimmed text in UTF-8, while the record holds the same password in
    // Windows-1251.
    EXPECT_EQ(store_.entries.at(ProxyPasswordKey(dir())), "пароль-42");
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyPassword),
              "\xef\xe0\xf0\xee\xeb\xfc-42");
}

TEST_F(SetupFileTest, WithoutAProxyUserTheStoreIsLeftAlone) {
    store_.entries[ProxyPasswordKey(dir())] = "older";
    grid_.setValue(SettingsGrid::ProxyPassword, "typed");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyPassword), "typed");
    // Neither place gives a password: the file's field is blank, and without a user the store is
    // not asked. The typed one is therefore gone from the grid after the load, and the older entry
    // stays as it was.
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(store_.reads + store_.writes, 0);
    EXPECT_EQ(store_.entries.at(ProxyPasswordKey(dir())), "older");
    EXPECT_EQ(grid_.value(SettingsGrid::ProxyPassword), "");
}

TEST_F(SetupFileTest, AnUnreachableStoreKeepsThePasswordForThisRun) {
    store_.reachable = false;
    grid_.setValue(SettingsGrid::ProxyUser, "bob");
    grid_.setValue(SettingsGrid::ProxyPassword, "pw");
    // Failing to store the password does not fail the save. It stays in the record for this run
    // and is kept out of the file even though no other copy exists.
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(store_.writes, 1);
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyPassword), "pw");
    EXPECT_EQ(fileBytes().find("pw"), std::string::npos);

    WatchState next;
    SettingsGrid nextGrid;
    ASSERT_EQ(LoadSetup(next, nextGrid, store_, dir()), 0);
    EXPECT_EQ(store_.reads, 1);
    EXPECT_EQ(RecordText(next.settings, SettingsGrid::ProxyUser), "bob");
    EXPECT_EQ(RecordText(next.settings, SettingsGrid::ProxyPassword), "");
}

TEST_F(SetupFileTest, ALockHeldElsewhereStillTakesTheGridOver) {
    // Also creates the lock file, which the open below relies on, as it does not pass O_CREAT.
    ASSERT_EQ(save(), 0);
    const int other = open(path(DirectoryLock::kFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // flock ties the lock to this opening of the file, so a separate opening is kept out even
    // within the same process, and the test needs no second one.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    grid_.setValue(SettingsGrid::Interval, "abc");
    grid_.setValue(SettingsGrid::ProxyHost, "proxy.example");
    grid_.setValue(SettingsGrid::ProxyUser, "bob");
    // The grid is taken into the record and its numbers corrected before the lock matters, so the
    // choices hold for this run while the file and the store stay as they were.
    EXPECT_EQ(save(), 5);
    EXPECT_EQ(state_.settings.interval, 300u);
    EXPECT_EQ(grid_.value(SettingsGrid::Interval), "300");
    EXPECT_EQ(RecordText(state_.settings, SettingsGrid::ProxyHost), "proxy.example");
    EXPECT_EQ(fileBytes(), SetupFileImage(kDefaults));
    EXPECT_EQ(store_.writes, 0) << "the store follows the file";

    // The file is read all the same: a failed load would make start-up
    // write the defaults over it.
    WatchState other_state;
    EXPECT_EQ(LoadSetup(other_state, grid_, store_, dir()), 0);
    // The load put the file's empty host over the one typed above, which shows that the grid
    // really was filled from the file.
    EXPECT_EQ(grid_.value(SettingsGrid::ProxyHost), "");
    EXPECT_EQ(other_state.settings.interval, 300u);
    close(other);
}

TEST_F(SetupFileTest, ThePasswordKeyNamesTheAbsoluteDirectory) {
    const std::string key = "proxy-password:" + dir();
    EXPECT_EQ(ProxyPasswordKey(dir()), key);
    EXPECT_EQ(ProxyPasswordKey(dir() + "/"), key);
    // No folder named "sub" is made here, so the path has to be tidied as text. Different
    // spellings of one folder must give one key, or a password saved under one would not be found
    // under another.
    EXPECT_EQ(ProxyPasswordKey(dir() + "/./sub/.."), key);
    EXPECT_EQ(ProxyPasswordKey("."), "proxy-password:" + std::filesystem::current_path().string());
}

// The program's store outside a Qt application (no event loop to run a job
// in): it fails at once, and the settings still load and save.
TEST_F(SetupFileTest, TheKeychainStoreWithoutAnApplicationFailsAtOnce) {
    KeychainCredentialStore keychain(std::chrono::hours(1));
    // Without a user the store would not be asked, and there would be no outcome to check.
    grid_.setValue(SettingsGrid::ProxyUser, "bob");
    grid_.setValue(SettingsGrid::ProxyPassword, "pw");
    ASSERT_EQ(SaveSetup(state_, grid_, keychain, dir()), 0);
    EXPECT_EQ(keychain.lastOutcome(), KeychainCredentialStore::Outcome::Failed);
    ASSERT_EQ(LoadSetup(state_, grid_, keychain, dir()), 0);
    EXPECT_EQ(keychain.lastOutcome(), KeychainCredentialStore::Outcome::Failed);
    // The load replaced the typed "pw" with nothing: the file does not hold passwords, and the
    // store had failed to take this one.
    EXPECT_EQ(grid_.value(SettingsGrid::ProxyPassword), "");
}

}  // namespace
