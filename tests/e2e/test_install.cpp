// `cmake --install` of this build into a temporary prefix: the program, its
// launcher, the menu entry and the icons, each checked as a desktop uses it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/AppPictures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

const std::vector<int> kHicolorSizes = {16, 22, 24, 32, 48, 64, 128, 256};

std::string IconFile(const std::string& hicolor, int size) {
    const std::string n = std::to_string(size);
    return hicolor + "/" + n + "x" + n + "/apps/vigilo.png";
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The value of a key of the [Desktop Entry] group.
std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// One installation for the whole suite: installing takes a moment.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        ChildProcess::Options options;
        options.argv = {CMAKE_COMMAND, "--install", VIGILO_BINARY_DIR, "--prefix", prefix_->path()};
        options.outputFile = prefix_->path() + ".log";
        ChildProcess install(options);
        installed_ = install.WaitExit(120s);
        log_ = ReadFile(options.outputFile).value_or("");
        std::filesystem::remove(options.outputFile);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_, 0) << log_; }

    static std::string Installed(const std::string& relative) {
        return prefix_->path() + "/" + relative;
    }

    static TempDir* prefix_;
    static std::optional<int> installed_;
    static std::string log_;
};

TempDir* Install::prefix_ = nullptr;
std::optional<int> Install::installed_;
std::string Install::log_;

TEST_F(Install, PutsTheProgramItsLauncherAndAValidMenuEntryInPlace) {
    EXPECT_TRUE(IsExecutableFile(Installed("bin/vigilo")));
    EXPECT_TRUE(IsExecutableFile(Installed("bin/vigilo-demo-forum")));
    const std::string launcher = Installed("libexec/vigilo/vigilo-launch");
    EXPECT_TRUE(IsExecutableFile(launcher));

    const std::string entryPath = Installed("share/applications/vigilo.desktop");
    const std::optional<std::string> entry = ReadFile(entryPath);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(ChildProcess::Run({"desktop-file-validate", entryPath}, {}).has_value())
        << "desktop-file-validate refused:\n"
        << *entry;
    // The menu starts the launcher of this installation, by its full path.
    EXPECT_EQ(EntryValue(*entry, "Exec"), "\"" + launcher + "\"");
    EXPECT_EQ(EntryValue(*entry, "Icon"), "vigilo");
    EXPECT_EQ(EntryValue(*entry, "Type"), "Application");
    EXPECT_EQ(EntryValue(*entry, "Terminal"), "false");
}

TEST_F(Install, PutsTheIconAtEveryHicolorSize) {
    for (int size : kHicolorSizes) {
        SCOPED_TRACE(size);
        const QImage icon(QString::fromStdString(IconFile(Installed("share/icons/hicolor"), size)));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
    }
}

// The stand-in for the program records where and how it was started.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "pwd > \"$STAND_IN_RECORD\"\n"
    "printf '%s\\n' \"$@\" >> \"$STAND_IN_RECORD\"\n"
    "exit 7\n";

struct LaunchCase {
    const char* name;
    // $XDG_DATA_HOME relative to the case's folder; nothing: unset; "=...": as it is.
    std::optional<std::string> dataHome;
    std::string expectedFolder;  // relative to the case's folder
    bool throughSymlink = false;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class Launcher : public Install, public ::testing::WithParamInterface<LaunchCase> {
protected:
    static void SetUpTestSuite() {
        Install::SetUpTestSuite();
        if (installed_ != 0) return;
        // The installed program is replaced for these cases only.
        const std::string program = Installed("bin/vigilo");
        std::filesystem::remove(program);
        std::ofstream(program) << kStandIn;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
};

TEST_P(Launcher, StartsTheProgramInItsDataFolder) {
    const LaunchCase& c = GetParam();
    TempDir place;
    std::filesystem::create_directory(place.file("home"));
    std::string launcher = Installed("libexec/vigilo/vigilo-launch");
    if (c.throughSymlink) {
        std::filesystem::create_symlink(launcher, place.file("vigilo-launch"));
        launcher = place.file("vigilo-launch");
    }
    std::map<std::string, std::string> environment{{"HOME", place.file("home")},
                                                   {"STAND_IN_RECORD", place.file("record")}};
    if (!c.dataHome)
        environment["XDG_DATA_HOME"] = "";  // removed
    else if (c.dataHome->rfind("=", 0) == 0)
        environment["XDG_DATA_HOME"] = c.dataHome->substr(1);
    else
        environment["XDG_DATA_HOME"] = place.file(*c.dataHome);

    ChildProcess::Options options;
    options.argv = {launcher, "first", "two words"};
    options.environment = environment;
    options.directory = place.path();
    options.outputFile = place.file("output");
    ChildProcess run(options);
    const std::optional<int> status = run.WaitExit(20s);
    ASSERT_TRUE(status.has_value());
    // The launcher ends as the program does: it became the program.
    EXPECT_EQ(*status, 7) << ReadFile(place.file("output")).value_or("");

    const std::string folder = place.file(c.expectedFolder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReadFile(place.file("record")).value_or(""),
              std::filesystem::canonical(folder).string() + "\nfirst\ntwo words\n");
}

INSTANTIATE_TEST_SUITE_P(
    DataHomes, Launcher,
    ::testing::Values(LaunchCase{"XdgDataHomeSet", "data", "data/vigilo"},
                      LaunchCase{"XdgDataHomeWithASpace", "my data", "my data/vigilo"},
                      LaunchCase{"XdgDataHomeUnset", std::nullopt, "home/.local/share/vigilo"},
                      LaunchCase{"XdgDataHomeRelative", "=data", "home/.local/share/vigilo"},
                      LaunchCase{"ThroughASymlink", "data", "data/vigilo", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest difference of one colour channel between two pictures.
int LargestChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// The committed icon files are the program icon, so they cannot drift from
// it; `cmake --build build --target update-icons` renders them anew.
TEST(IconFiles, AreTheProgramIconAtEachOfItsSizes) {
    EnsureQtApp<QGuiApplication>();
    const std::string hicolor = std::string(VIGILO_SOURCE_DIR) + "/resources/icons/hicolor";
    const QIcon icon = AppPictures::programIcon();

    std::vector<int> drawn;
    for (const QSize& size : icon.availableSizes()) drawn.push_back(size.width());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, kHicolorSizes);
    std::vector<int> committed;
    for (const auto& entry : std::filesystem::directory_iterator(hicolor))
        committed.push_back(std::stoi(entry.path().filename().string()));
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(committed, kHicolorSizes);

    for (int size : kHicolorSizes) {
        SCOPED_TRACE(size);
        const QImage file = QImage(QString::fromStdString(IconFile(hicolor, size)))
                                .convertToFormat(QImage::Format_ARGB32);
        const QImage drawnNow =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(file.size(), QSize(size, size));
        // Qt's rasteriser rounds differently on different processors (its
        // SIMD paths): a unit or two in a few pixels. A stale icon is far off.
        EXPECT_LE(LargestChannelDifference(file, drawnNow), 2)
            << "resources/icons is stale: build update-icons";
    }
}

}  // namespace
}  // namespace vigilo::test
