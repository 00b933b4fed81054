// The real program as assistive technology and a dark desktop see it: under
// the test X server, with a private session bus whose accessibility bus is
// on (as when a screen reader runs), its window's controls carry names, and a
// notice is a notification whose showing is announced; under KDE's colour
// schemes the countdown field stays readable.

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/AccessibilityBus.h"
#include "tests/support/Contrast.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class AccessibilityEndToEnd : public ::testing::Test {
protected:
    // One watched topic, 1345, with five replies; the checker agrees until
    // told otherwise and is asked every second.
    void StartVigilo(std::map<std::string, std::string> environment = {}) {
        checker_.setHandler("/forums/post_test.php", [this](const LocalHttpServer::Request& r) {
            if (r.query == "post_id=1345&how_many")
                return LocalHttpServer::Reply{200, std::to_string(replies_.load())};
            return LocalHttpServer::Reply{200, "-1"};
        });
        WriteFile(data_.file("setup.dat"), SetupFile(checker_.url("/forums/post_test.php"), 1));
        WriteFile(data_.file("posts.dat"), Record("Topic", 3, 1345, 5, 5));
        UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
        how.environment = bus_.environment();
        for (const auto& [name, value] : environment) how.environment[name] = value;
        vigilo_ = StartUnderX(x_, how);
    }

    // The program's tree once `ready` holds for it.
    std::vector<AccessibleNode> TreeWhen(
        const std::function<bool(const std::vector<AccessibleNode>&)>& ready) {
        std::vector<AccessibleNode> tree;
        WaitFor([&] { return ready(tree = bus_.Tree("Vigilo")); }, seconds(60), vigilo_.get(),
                milliseconds(200));
        return tree;
    }

    static const AccessibleNode* Find(const std::vector<AccessibleNode>& tree,
                                      const std::string& role, const std::string& name) {
        for (const AccessibleNode& node : tree)
            if (node.role == role && node.name == name) return &node;
        return nullptr;
    }

    // The objects right below `parent` (an element of `tree`), in order.
    static std::vector<AccessibleNode> ChildrenOf(const std::vector<AccessibleNode>& tree,
                                                  const AccessibleNode* parent) {
        std::vector<AccessibleNode> children;
        auto at = tree.begin() + (parent - tree.data()) + 1;
        for (; at != tree.end() && at->depth > parent->depth; ++at)
            if (at->depth == parent->depth + 1) children.push_back(*at);
        return children;
    }

    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    AccessibilityBus bus_{runtime_.path()};
    LocalHttpServer checker_;
    std::atomic<int> replies_{5};
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_F(AccessibilityEndToEnd, AScreenReaderFindsTheNamedControlsAndHearsEveryNotice) {
    const auto watch = bus_.Watch("notification", seconds(120), seconds(20));
    ASSERT_NE(watch, nullptr) << "the listener did not register";
    StartVigilo();

    const std::vector<AccessibleNode> tree = TreeWhen([](const auto& nodes) {
        return Find(nodes, "tree", "Отслеживаемые посты") && Find(nodes, "table", "Настройки") &&
               Find(nodes, "text", "До следующей проверки");
    });
    const AccessibleNode* list = Find(tree, "tree", "Отслеживаемые посты");
    const AccessibleNode* grid = Find(tree, "table", "Настройки");
    const AccessibleNode* countdown = Find(tree, "text", "До следующей проверки");
    ASSERT_TRUE(list && grid && countdown) << "no named list, grid or countdown; log:\n" << Log();
    EXPECT_FALSE(list->description.empty());
    EXPECT_FALSE(grid->description.empty());
    EXPECT_TRUE(grid->has("focusable")) << "the grid must be reachable from the keyboard";

    // The grid's cells, row by row: key, then value. The sixth key is read
    // whole, with its Latin g.
    std::vector<AccessibleNode> cells;
    for (const AccessibleNode& child : ChildrenOf(tree, grid))
        if (child.role == "cell") cells.push_back(child);
    ASSERT_EQ(cells.size(), 30u);
    EXPECT_EQ(cells[10].name, "Get-gеременная темы");
    EXPECT_EQ(cells[11].name, "t");
    EXPECT_EQ(cells[11].description, "Get-gеременная темы") << "a value says whose it is";
    EXPECT_EQ(cells[16].name, "Get-переменная первой записи на странице");
    EXPECT_TRUE(watch->seen().empty()) << "no notice before a change";

    // A new reply: the notice is announced as it shows, with its whole text.
    replies_ = 7;
    std::vector<AccessibleNode> heard;
    ASSERT_TRUE(
        WaitFor([&] { return !(heard = watch->seen()).empty(); }, seconds(60), vigilo_.get()))
        << "no showing event for a notification; log:\n"
        << Log();
    ASSERT_EQ(heard.size(), 1u);
    const std::string text =
        "В сообщении \"Topic\" появился новый (7-й) ответ. Чтобы просмотреть сообщение, начиная "
        "с последнего просмотренного Вами (5), - левый клик на этом окне. Правый клик закроет "
        "это окно.";
    EXPECT_EQ(heard[0].name, "Vigilo: новый ответ");
    EXPECT_EQ(heard[0].description, text);
    EXPECT_TRUE(heard[0].has("showing"));
    EXPECT_FALSE(heard[0].has("focusable")) << "a notice must not take the focus";
    EXPECT_EQ(heard[0].width, 260);
    EXPECT_EQ(heard[0].height, 148);

    // And it is in the application's tree while it shows.
    const std::vector<AccessibleNode> withNotice = TreeWhen(
        [](const auto& nodes) { return Find(nodes, "notification", "Vigilo: новый ответ"); });
    const AccessibleNode* notice = Find(withNotice, "notification", "Vigilo: новый ответ");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->description, text);
    EXPECT_EQ(notice->depth, 1) << "a window of its own";
}

// KDE's colour schemes, as Qt's own KDE support reads them from kdeglobals
// (Breeze and Breeze Dark, the colours that matter here).
struct ColourScheme {
    const char* name;
    const char* kdeglobals;
    bool dark;
};

void PrintTo(const ColourScheme& scheme, std::ostream* out) {
    *out << scheme.name;
}

const ColourScheme kBreezeDark{"BreezeDark",
                               "[General]\nColorScheme=BreezeDark\n\n"
                               "[Colors:Button]\nBackgroundNormal=41,44,48\n"
                               "ForegroundNormal=252,252,252\nForegroundInactive=161,169,177\n\n"
                               "[Colors:Selection]\nBackgroundNormal=61,174,233\n"
                               "ForegroundNormal=252,252,252\n\n"
                               "[Colors:Tooltip]\nBackgroundNormal=41,44,48\n"
                               "ForegroundNormal=252,252,252\n\n"
                               "[Colors:View]\nBackgroundAlternate=29,31,34\n"
                               "BackgroundNormal=20,22,24\nForegroundInactive=161,169,177\n"
                               "ForegroundNormal=252,252,252\n\n"
                               "[Colors:Window]\nBackgroundNormal=32,35,38\n"
                               "ForegroundInactive=161,169,177\nForegroundNormal=252,252,252\n",
                               true};
const ColourScheme kBreeze{"Breeze",
                           "[General]\nColorScheme=BreezeLight\n\n"
                           "[Colors:Button]\nBackgroundNormal=252,252,252\n"
                           "ForegroundNormal=35,38,41\nForegroundInactive=112,125,138\n\n"
                           "[Colors:Selection]\nBackgroundNormal=61,174,233\n"
                           "ForegroundNormal=255,255,255\n\n"
                           "[Colors:Tooltip]\nBackgroundNormal=247,247,247\n"
                           "ForegroundNormal=35,38,41\n\n"
                           "[Colors:View]\nBackgroundAlternate=247,247,247\n"
                           "BackgroundNormal=255,255,255\nForegroundInactive=112,125,138\n"
                           "ForegroundNormal=35,38,41\n\n"
                           "[Colors:Window]\nBackgroundNormal=239,240,241\n"
                           "ForegroundInactive=112,125,138\nForegroundNormal=35,38,41\n",
                           false};

class ColourSchemeEndToEnd : public AccessibilityEndToEnd,
                             public ::testing::WithParamInterface<ColourScheme> {};

TEST_P(ColourSchemeEndToEnd, TheCountdownFieldIsReadable) {
    // Qt's KDE support reads the scheme at start, as on a KDE desktop.
    std::filesystem::create_directories(runtime_.file("config"));
    WriteFile(runtime_.file("config/kdeglobals"), GetParam().kdeglobals);
    StartVigilo({{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}});

    // Where the field is, as assistive technology reports it.
    const std::vector<AccessibleNode> tree = TreeWhen(
        [](const auto& nodes) { return Find(nodes, "text", "До следующей проверки") != nullptr; });
    const AccessibleNode* countdown = Find(tree, "text", "До следующей проверки");
    ASSERT_NE(countdown, nullptr) << Log();
    ASSERT_GT(countdown->width, 20);
    ASSERT_GT(countdown->height, 10);

    // The field once it shows its countdown text.
    TextColours colours;
    const std::string shot = runtime_.file("screen.png");
    ASSERT_TRUE(WaitFor(
        [&] {
            x_.Run({"import", "-window", "root", shot});
            const QImage field =
                QImage(QString::fromStdString(shot))
                    .copy(countdown->left, countdown->top, countdown->width, countdown->height);
            if (field.isNull()) return false;
            colours = ColoursOfText(field);
            return colours.textPixels > 50;
        },
        seconds(30), vigilo_.get(), milliseconds(200)))
        << "no text in the countdown field; log:\n"
        << Log();

    const double ratio = ContrastRatio(colours.text, colours.background);
    EXPECT_GE(ratio, 4.5) << "text " << colours.text.name().toStdString() << " on "
                          << colours.background.name().toStdString();
    // The field's background is the scheme's, not a fixed colour.
    const double background = RelativeLuminance(colours.background);
    if (GetParam().dark)
        EXPECT_LT(background, 0.05) << colours.background.name().toStdString();
    else
        EXPECT_GT(background, 0.8) << colours.background.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, ColourSchemeEndToEnd, ::testing::Values(kBreezeDark, kBreeze),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
