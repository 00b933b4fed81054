// `cpack -G DEB` of this build into a temporary folder, the package unpacked
// with dpkg-deb: its files, its Depends and Recommends, and what the desktop's
// and Debian's own checkers say of it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    std::optional<int> status;
    std::string output;  // stdout and stderr
};

Outcome RunLogged(const std::vector<std::string>& argv, const std::string& log,
                  std::chrono::milliseconds limit) {
    ChildProcess::Options options;
    options.argv = argv;
    // The program is named as in a shell: found in PATH.
    if (argv[0].find('/') == std::string::npos) options.argv[0] = ChildProcess::Find(argv[0]);
    options.outputFile = log;
    ChildProcess child(options);
    Outcome outcome;
    outcome.status = child.WaitExit(limit);
    outcome.output = ReadFile(log).value_or("");
    return outcome;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A Depends or Recommends field as its clauses, each a set of alternative
// package names with the version constraints left out.
std::vector<std::set<std::string>> DependsClauses(const std::string& field) {
    std::vector<std::set<std::string>> clauses;
    std::istringstream in(field);
    for (std::string clause; std::getline(in, clause, ',');) {
        std::set<std::string> names;
        std::istringstream alternatives(clause);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            const std::string name = Trim(alternative.substr(0, alternative.find('(')));
            if (!name.empty()) names.insert(name);
        }
        clauses.push_back(names);
    }
    return clauses;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// One package for the whole suite: making it takes a while.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = new TempDir;
        const std::string arch =
            Trim(ChildProcess::Run({"dpkg", "--print-architecture"}, {}).value_or(""));
        deb_ = work_->file("out/vigilo_" VIGILO_VERSION "_" + arch + ".deb");
        made_ = RunLogged({CPACK_COMMAND, "-G", "DEB", "--config",
                           VIGILO_BINARY_DIR "/CPackConfig.cmake", "-B", work_->file("out")},
                          work_->file("cpack.log"), 300s);
        if (made_.status != 0) return;
        unpacked_ = RunLogged({"dpkg-deb", "-x", deb_, work_->file("root")},
                              work_->file("unpack.log"), 60s);
        depends_ = Trim(ChildProcess::Run({"dpkg-deb", "-f", deb_, "Depends"}, {}).value_or(""));
        recommends_ =
            Trim(ChildProcess::Run({"dpkg-deb", "-f", deb_, "Recommends"}, {}).value_or(""));
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(made_.status, 0) << made_.output;
        ASSERT_TRUE(std::filesystem::is_regular_file(deb_)) << made_.output;
        ASSERT_EQ(unpacked_.status, 0) << unpacked_.output;
    }

    static std::string Unpacked(const std::string& path) { return work_->file("root" + path); }

    static TempDir* work_;
    static std::string deb_;
    static Outcome made_;
    static Outcome unpacked_;
    static std::string depends_;
    static std::string recommends_;
};

TempDir* Package::work_ = nullptr;
std::string Package::deb_;
Outcome Package::made_;
Outcome Package::unpacked_;
std::string Package::depends_;
std::string Package::recommends_;

TEST_F(Package, HoldsTheProgramItsLauncherAndItsDocuments) {
    EXPECT_TRUE(IsExecutableFile(Unpacked("/usr/bin/vigilo")));
    EXPECT_EQ(ReadFile(Unpacked("/usr/bin/vigilo")).value_or("").substr(0, 4),
              "\x7f"
              "ELF");
    EXPECT_TRUE(IsExecutableFile(Unpacked("/usr/libexec/vigilo/vigilo-launch")));
    EXPECT_TRUE(std::filesystem::is_regular_file(Unpacked("/usr/share/doc/vigilo/copyright")));
    EXPECT_TRUE(std::filesystem::is_regular_file(Unpacked("/usr/share/doc/vigilo/changelog.gz")));
    EXPECT_TRUE(std::filesystem::is_regular_file(Unpacked("/usr/share/man/man1/vigilo.1.gz")));
    // Nothing of the build or of the staging folder found its way in.
    for (const auto& file : std::filesystem::directory_iterator(Unpacked("")))
        EXPECT_EQ(file.path().filename(), "usr");
}

TEST_F(Package, MenuEntryStartsTheInstalledLauncher) {
    const std::string path = Unpacked("/usr/share/applications/vigilo.desktop");
    const std::optional<std::string> entry = ReadFile(path);
    ASSERT_TRUE(entry);
    const Outcome valid =
        RunLogged({"desktop-file-validate", path}, work_->file("desktop.log"), 60s);
    EXPECT_EQ(valid.status, 0) << valid.output << "\n" << *entry;
    EXPECT_TRUE(Trim(valid.output).empty()) << valid.output;
    // The path as installed, not as staged while the package was made.
    EXPECT_EQ(EntryValue(*entry, "Exec"), "\"/usr/libexec/vigilo/vigilo-launch\"");
    EXPECT_EQ(EntryValue(*entry, "Icon"), "vigilo");
}

TEST_F(Package, HoldsTheIconAtEveryHicolorSize) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string n = std::to_string(size);
        const QImage icon(QString::fromStdString(
            Unpacked("/usr/share/icons/hicolor/" + n + "x" + n + "/apps/vigilo.png")));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
}

TEST_F(Package, MetainfoIsValidAndDescribesTheProgram) {
    std::vector<std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(Unpacked("/usr/share/metainfo")))
        found.push_back(file.path().string());
    ASSERT_EQ(found.size(), 1u);
    const std::string path = found[0];
    ASSERT_TRUE(path.ends_with(".metainfo.xml")) << path;

    const Outcome valid =
        RunLogged({"appstreamcli", "validate", "--no-net", path}, work_->file("meta.log"), 60s);
    EXPECT_EQ(valid.status, 0) << valid.output;
    // The whole tree: the launchable menu entry must be in the package too.
    const Outcome tree = RunLogged({"appstreamcli", "validate-tree", "--no-net", Unpacked("")},
                                   work_->file("tree.log"), 60s);
    EXPECT_EQ(tree.status, 0) << tree.output;

    const std::string xml = ReadFile(path).value_or("");
    const std::string id = std::filesystem::path(path).filename().string();
    EXPECT_NE(
        xml.find("<id>" + id.substr(0, id.size() - std::string(".metainfo.xml").size()) + "</id>"),
        std::string::npos);
    for (const char* part : {"<name>Vigilo</name>", "<summary>", "<summary xml:lang=\"ru\">",
                             "<launchable type=\"desktop-id\">vigilo.desktop</launchable>",
                             "<screenshot ", "<content_rating ", "<project_license>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
}

// The demo forum that the default settings point at, so that a package user
// can try Vigilo at once.
TEST_F(Package, HoldsTheDemoForumAndItsManualPage) {
    const std::string forum = Unpacked("/usr/bin/vigilo-demo-forum");
    ASSERT_TRUE(IsExecutableFile(forum));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(Unpacked("/usr/share/man/man1/vigilo-demo-forum.1.gz")));
    const Outcome help = RunLogged({forum, "--help"}, work_->file("forum-help.log"), 60s);
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_NE(help.output.find("Usage: vigilo-demo-forum"), std::string::npos) << help.output;
}

struct FieldCase {
    const char* name;
    const std::string* field;
    std::vector<std::set<std::string>> wanted;  // clauses that must be there, as they are
    std::vector<std::string> absent;            // names no clause may hold
};

// Depends holds what the program cannot do without; the Secret Service (any
// of GNOME's keyring, KeePassXC or KDE's kwalletd5) and Qt's translations are
// only recommended, so a KDE desktop gets no second keyring daemon.
TEST_F(Package, DependsOnlyOnWhatItCannotDoWithout) {
    const std::vector<FieldCase> cases = {
        {"Depends",
         &depends_,
         {{"libsecret-1-0"},
          {"xdg-utils"},
          {"ca-certificates"},
          // Found by dpkg-shlibdeps in the binaries.
          {"libqt6widgets6"},
          {"libcurl4"},
          {"libqt6keychain1"},
          {"libcpp-httplib0.11"}},
         {"gnome-keyring", "keepassxc", "libkf5wallet-bin", "kwalletmanager",
          "qt6-translations-l10n", "sound-theme-freedesktop", "libcanberra-pulse"}},
        {"Recommends",
         &recommends_,
         {{"gnome-keyring", "keepassxc", "libkf5wallet-bin"},
          {"qt6-translations-l10n"},
          // The notices' sound: the theme and libcanberra's sound-server driver.
          {"sound-theme-freedesktop"},
          {"libcanberra-pulse"}},
         {"libsecret-1-0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + *c.field);
        const auto clauses = DependsClauses(*c.field);
        for (const auto& clause : c.wanted)
            EXPECT_NE(std::find(clauses.begin(), clauses.end(), clause), clauses.end())
                << *clause.begin();
        for (const auto& name : c.absent)
            for (const auto& clause : clauses) EXPECT_EQ(clause.count(name), 0u) << name;
    }
    // KDE's Secret Service came with KDE Frameworks 5.97.
    EXPECT_NE(recommends_.find("libkf5wallet-bin (>= 5.97)"), std::string::npos);
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    const Outcome lint = RunLogged({"lintian", "--allow-root", "--fail-on", "error,warning", deb_},
                                   work_->file("lintian.log"), 300s);
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;
    EXPECT_EQ(lint.output.find("W: "), std::string::npos) << lint.output;
}

}  // namespace
}  // namespace vigilo::test
