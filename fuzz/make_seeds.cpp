// Writes the seed corpora: data files made by the real save code, and a few
// bodies and inputs of each kind.   make_seeds <corpus directory>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "fuzz/MemoryCredentialStore.h"
#include "platform/FileOperations.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"
#include "watch/PostRecordImage.h"
#include "watch/PostsFile.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

using namespace vigilo;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of the statement, so the file can be read as soon
// as this returns.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The stream buffer iterators take every byte, blanks and line ends included. A file that cannot
// be opened gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The name is given in UTF-8 and stored as Windows-1251. The session goes in unconverted, so the
// callers pass plain ASCII.
std::unique_ptr<SPostInfo> Topic(const char* utf8Name, uint32_t forum, uint32_t id, int32_t replies,
                                 int32_t viewed, const char* session, double lastQuery,
                                 uint8_t isNew, uint8_t expected) {
    auto post = std::make_unique<SPostInfo>();
    SetFieldText(post->name, ToCp1251(QString::fromUtf8(utf8Name)));
    post->forum = forum;
    post->id = id;
    post->replies = replies;
    post->viewed = viewed;
    SetFieldText(post->session, session);
    post->lastQuery = lastQuery;
    post->isNew = isNew;
    post->expected = expected;
    return post;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus directory>\n");
        return 2;
    }
    const fs::path out = argv[1];
    // The name is fixed, and a run that stops early with 1 leaves the folder behind, so it is
    // emptied before use as well as removed at the end.
    const fs::path work = fs::temp_directory_path() / "vigilo-seeds";
    fs::remove_all(work);
    fs::create_directories(work);

    // posts.dat: one topic, then three with the extremes of every field.
    WatchState state;
    state.posts.append(Topic("Тема о погоде", 3, 345, 75, 40, "", 45351.5, 1, 0));
    if (SavePosts(state, work.string()) != kFileOk) return 1;
    const std::string one = Read(work / "posts.dat");
    // These join the first topic in the list, so the next save holds three records. The numbers
    // sit at the edges of their types: 0xffffffff is the largest uint32_t, 2147483648 is one more
    // than an int32_t holds and 2147483647 is the most it holds.
    state.posts.append(Topic("Удалённая тема", 5, 0xffffffffu, -1, -1, "sess-abc", -1.25, 0, 255));
    state.posts.append(Topic("<b>markup</b> & \"quotes\"", 17, 2147483648u, 2147483647, -5, "s",
                             2958465.99999, 1, 3));
    if (SavePosts(state, work.string()) != kFileOk) return 1;
    const std::string three = Read(work / "posts.dat");
    Write(out / "fuzz_posts_file/one-topic.dat", one);
    Write(out / "fuzz_posts_file/three-topics.dat", three);
    // At 541 bytes this is no whole number of records, which leads the fuzzer to the damaged-file
    // path with result 1.
    Write(out / "fuzz_posts_file/one-byte-over.dat", one + "x");
    // Each record is cut out at a multiple of the record size; the third, for example, starts at
    // byte 1080.
    for (std::size_t i = 0; i < 3; ++i)
        Write(out / ("fuzz_post_record/record-" + std::to_string(i) + ".bin"),
              three.substr(i * kPostRecordSize, kPostRecordSize));

    // setup.dat: the defaults, then a proxy with a user and Russian texts.
    fuzz::MemoryCredentialStore store;
    SettingsGrid grid;
    if (SaveSetup(state, grid, store, work.string()) != kFileOk) return 1;
    Write(out / "fuzz_setup_file/defaults.dat", Read(work / "setup.dat"));
    grid.setValue(SettingsGrid::CheckerUrl,
                  QStringLiteral("http://форум.example/forums/post_test.php"));
    grid.setValue(SettingsGrid::Interval, QStringLiteral("-1"));
    grid.setValue(SettingsGrid::ProxyHost, QStringLiteral("proxy.example"));
    grid.setValue(SettingsGrid::ProxyPort, QStringLiteral("3128"));
    grid.setValue(SettingsGrid::ProxyUser, QStringLiteral("пользователь"));
    // SaveSetup sends this to the store and leaves the field in the file zero-filled, which is why
    // the next seed but one has to be patched by hand.
    grid.setValue(SettingsGrid::ProxyPassword, QStringLiteral("пароль"));
    if (SaveSetup(state, grid, store, work.string()) != kFileOk) return 1;
    std::string withProxy = Read(work / "setup.dat");
    Write(out / "fuzz_setup_file/proxy.dat", withProxy);
    // A file from another program that still carries the password.
    const std::string password = ToCp1251(QStringLiteral("пароль"));
    // As many bytes are replaced as are put in, six for this word in Windows-1251, so the file
    // keeps the exact size that LoadSetup demands.
    withProxy.replace(kSettingRows[SettingsGrid::ProxyPassword].fileOffset, password.size(),
                      password);
    Write(out / "fuzz_setup_file/password-in-file.dat", withProxy);

    // Both sides of the rule are here. "$11", "x11" and "0x11" all give 17 and leading blanks are
    // skipped, but a tab in front or a blank or line end behind makes the body -1.
    const char* counts[] = {"17",         "  17",       "+17",  "017",  "$11",        "x11",
                            "0x11",       "0XfFfFfFfF", "-1",   "-5",   "2147483647", "-2147483648",
                            "2147483648", "17 ",        "17\n", "\t17", "1.0",        ""};
    int n = 0;
    for (const char* body : counts)
        Write(out / ("fuzz_count_rule/body-" + std::to_string(n++)), body);

    // The 300 letters go past the 254-byte cut, and the blanks trim to an empty title that still
    // counts as a topic. The last body needs its length given, or the string would end at the NUL.
    const std::string titles[] = {
        "  Тема\r\n",          ToCp1251(QStringLiteral("  Тема о погоде\r\n")),
        "<b>bold</b> &amp;",   "   ",
        std::string(300, 'x'), std::string("a\0b", 3)};
    n = 0;
    for (const std::string& body : titles)
        Write(out / ("fuzz_title_rule/body-" + std::to_string(n++)), body);

    // Four bytes of section position, then the typed text as UTF-16.
    const std::pair<int32_t, const char16_t*> inputs[] = {
        {0, u"123"}, {14, u"-5"}, {3, u"  42"},       {0, u"0"}, {-1, u"7"},
        {15, u"7"},  {2, u"12a"}, {1, u"2147483648"}, {1, u"٣"}};
    n = 0;
    for (const auto& [position, text] : inputs) {
        std::string bytes(4, '\0');
        // The position is copied in the machine's own byte order, which is how fuzz_post_id reads
        // it back.
        std::memcpy(bytes.data(), &position, 4);
        // Two bytes per unit and no terminator: u"123" adds six bytes, making an input of ten.
        bytes.append(reinterpret_cast<const char*>(text),
                     std::char_traits<char16_t>::length(text) * 2);
        Write(out / ("fuzz_post_id/input-" + std::to_string(n++)), bytes);
    }
    fs::remove_all(work);
    return 0;
}
