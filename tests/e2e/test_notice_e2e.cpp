// Pop-up notices of the real program: where the X server sees them, what
// they look like on a plain desktop, and what a left click on one does to the
// watch list and the browser; in an X11 session and in a Wayland session that
// offers XWayland.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

// The desktop session the program starts in; both offer the test's X server.
struct Session {
    const char* name;
    std::map<std::string, std::string> environment;  // an empty value removes the name
};

// A colour that no notice uses, so that every pixel of it on the screen is desktop.
constexpr QRgb kRootColour = qRgb(255, 0, 255);

class NoticeEndToEnd : public ::testing::TestWithParam<Session> {
protected:
    void SetUp() override {
        // The browser records the Qt platform its environment names and the
        // address it was asked to open, then becomes fd_lister, which notes the
        // descriptors it was started with and ends.
        WriteRecordingBrowser(runtime_.file("browser.sh"), opened(),
                              "printf '%s\\n' \"${QT_QPA_PLATFORM-unset}\" > '" +
                                  runtime_.file("platform.txt") + "'\n",
                              "exec '" + std::string(FD_LISTER) + "' \"$1\"\n");
        WriteFile(descriptors() + ".release", "");
    }

    std::string opened() const { return runtime_.file("opened.txt"); }
    std::string descriptors() const { return runtime_.file("descriptors.txt"); }

    void StartVigilo() {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_.path();
        how.ownHomes = true;
        how.browser = runtime_.file("browser.sh");
        how.environment = {{"XDG_SESSION_DESKTOP", ""}, {"VIGILO_TEST_BROWSER_LOG", descriptors()}};
        // The session's own platform and names come last.
        for (const auto& [name, value] : GetParam().environment) how.environment[name] = value;
        how.directory = data_.path();
        how.outputFile = runtime_.file("vigilo.log");
        vigilo_ = StartUnderX(x_, how);
    }

    // One watched topic, 1345, that the checker says has two replies more
    // than the list has seen: the first pass shows one notice.
    void StartWithOneTopicTwoRepliesBehind(LocalHttpServer& checker) {
        checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
            return LocalHttpServer::Reply{200, r.query == "post_id=1345&how_many" ? "7" : "-1"};
        });
        WriteFile(data_.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php"), 300));
        WriteFile(data_.file("posts.dat"), Record("Topic", 3, 1345, 5, 5));
        StartVigilo();
    }

    std::string FindHint(bool onlyVisible) const {
        const std::vector<std::string> all = FindHints(onlyVisible);
        return all.empty() ? std::string() : all.front();
    }

    std::vector<std::string> FindHints(bool onlyVisible) const {
        return x_.WindowsNamed("^HintWnd$", onlyVisible);
    }

    // A plain coloured desktop with no compositor, with the main window (in
    // the middle of the screen) put aside: whatever the notices do not cover
    // shows the colour. The root is painted last, as this Xvfb repaints
    // uncovered root areas black once the painting client has gone.
    // (xsetroot leaves it black; ImageMagick reports status 1, yet paints.)
    void ShowAColouredDesktop() const {
        const std::string main =
            x_.Run({"xdotool", "search", "--onlyvisible", "--name", "^Vigilo v"});
        std::istringstream ids(main);
        for (std::string id; ids >> id;) x_.Run({"xdotool", "windowmove", "--", id, "-800", "0"});
        x_.Run({"display", "-window", "root", "xc:#ff00ff"});
    }

    // The screen as it is now.
    QImage Screenshot() const {
        const std::string path = runtime_.file("screen.png");
        x_.Run({"import", "-window", "root", path});
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    // The pixels of a notice window's 260 x 148 square that show the desktop:
    // every one around the rounded panel, none on it.
    static void ExpectCutToThePanel(const QImage& notice, const char* which) {
        // Just outside the panel: its four rounded corners (radius 9 at an
        // inset of 10), the middle of each margin, the window's corners.
        const std::vector<QPoint> outside{
            {9, 9},     {10, 10},   {11, 11},  {12, 12},  {250, 9},   {249, 10},  {248, 11},
            {247, 12},  {9, 138},   {10, 137}, {11, 136}, {12, 135},  {250, 138}, {249, 137},
            {248, 136}, {247, 135}, {15, 10},  {10, 15},  {130, 9},   {9, 74},    {250, 74},
            {130, 138}, {0, 0},     {259, 0},  {0, 147},  {259, 147}, {5, 74},    {130, 143}};
        for (QPoint p : outside)
            EXPECT_EQ(notice.pixel(p), kRootColour)
                << which << ": the desktop must show at " << p.x() << "," << p.y();
        // On the panel: the card, edge to edge.
        for (QPoint p :
             {QPoint(13, 13), QPoint(246, 13), QPoint(13, 134), QPoint(246, 134), QPoint(130, 10),
              QPoint(10, 74), QPoint(249, 74), QPoint(130, 137), QPoint(130, 74)})
            EXPECT_NE(notice.pixel(p), kRootColour)
                << which << ": the card must show at " << p.x() << "," << p.y();
    }

    // The window's shape as the X server holds it: "WxH+X+Y" of its bounding
    // region relative to the window, "none" for a plain rectangular window.
    std::string ShapeOf(const std::string& window) const {
        const std::string info = x_.Run({"xwininfo", "-shape", "-id", window});
        if (info.find("No window shape defined") != std::string::npos) return "none";
        const std::string key = "Window shape extents:";
        const std::size_t at = info.find(key);
        if (at == std::string::npos) return "";
        std::istringstream extents(info.substr(at + key.size()));
        std::string value;
        extents >> value;
        return value;
    }

    int DepthOf(const std::string& window) const {
        const std::string info = x_.Run({"xwininfo", "-id", window});
        const std::size_t at = info.find("Depth:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }

    // The notice as the README shows it: the card alone, the desktop transparent.
    static void SaveForTheReadme(const QImage& notice, const char* file) {
        const char* save = std::getenv("VIGILO_SAVE_SCREENSHOTS");
        if (!save || std::string(save) != "1") return;
        QImage card = notice.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x)
                if (card.pixel(x, y) == kRootColour) card.setPixel(x, y, qRgba(0, 0, 0, 0));
        card.save(QStringLiteral(VIGILO_SOURCE_DIR "/docs/") + QLatin1String(file));
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::WaitFor(done, limit, vigilo_.get(), std::chrono::milliseconds(20));
    }

    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_P(NoticeEndToEnd, NewReplySlidesUpAndALeftClickOpensTheTopicAndMarksItSeen) {
    LocalHttpServer checker;
    StartWithOneTopicTwoRepliesBehind(checker);

    // The first pass finds two new replies: one notice in the first slot.
    std::string hint;
    ASSERT_TRUE(WaitFor([&] { return !(hint = FindHint(true)).empty(); }, std::chrono::seconds(60)))
        << Log();
    std::optional<XServer::WindowGeometry> at = x_.GeometryOf(hint);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->left, 761);
    EXPECT_EQ(at->width, 260);
    EXPECT_EQ(at->height, 148);
    EXPECT_GT(at->top, 578);  // still sliding up from the bottom edge
    // Thirteen 20 ms ticks bring it to rest 42 pixels above the bottom edge.
    EXPECT_TRUE(WaitFor(
        [&] {
            at = x_.GeometryOf(hint);
            return at && at->top == 578;
        },
        std::chrono::milliseconds(2000)))
        << "top " << (at ? at->top : -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    at = x_.GeometryOf(hint);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->top, 578) << "it must rest, not slide on";
    EXPECT_EQ(at->left, 761);
    // No compositor: the X server holds the window cut to the rounded panel.
    EXPECT_EQ(ShapeOf(hint), "240x128+10+10");

    // On the screen: the yellow new-reply picture in the resting place.
    ShowAColouredDesktop();
    const QImage shot = Screenshot();
    ASSERT_FALSE(shot.isNull());
    const QImage notice = shot.copy(761, 578, 260, 148);
    int yellow = 0;
    for (int y = 100; y < 130; ++y)
        for (int x = 30; x < 230; ++x) {
            const QRgb p = notice.pixel(x, y);
            yellow += qRed(p) > 170 && qGreen(p) > 140 && qBlue(p) + 60 < qRed(p);
        }
    EXPECT_GT(yellow, 200 * 30 / 2);
    ExpectCutToThePanel(notice, "new reply");

    // The pass wrote the growth and the unseen mark.
    std::string posts = ReadFile(data_.file("posts.dat")).value_or("");
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(Get32(posts, 263), 7u);
    EXPECT_EQ(Get32(posts, 267), 5u);
    EXPECT_EQ(posts[538], 1);

    // A left click: the page opens where the user stopped reading, the mark goes.
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(761 + 130), std::to_string(578 + 74),
            "click", "1"});
    std::string address;
    ASSERT_TRUE(WaitFor(
        [&] {
            address = ReadFile(opened()).value_or("");
            return !address.empty() && address.back() == '\n';
        },
        std::chrono::seconds(10)))
        << Log();
    EXPECT_EQ(address.find('\n'), address.size() - 1) << "opened more than once: " << address;
    const std::string tail = "?act=ST&t=1345&f=3&st=5\n";
    ASSERT_GE(address.size(), tail.size());
    EXPECT_EQ(address.substr(address.size() - tail.size()), tail) << address;
    // The browser holds nothing of Vigilo's, its connection to the checker
    // above all, but the standard streams.
    std::string browserSaw;
    EXPECT_TRUE(WaitFor(
        [&] { return (browserSaw = ReadFile(descriptors()).value_or("")).ends_with("ended\n"); },
        std::chrono::seconds(10)));
    EXPECT_NE(browserSaw.find("\ndescriptors 0 1 2\n"), std::string::npos) << browserSaw;
    // The browser chooses its own platform: it gets the session's variables,
    // not the program's choice.
    const std::string sessionPlatform = GetParam().environment.at("QT_QPA_PLATFORM");
    EXPECT_EQ(ReadFile(runtime_.file("platform.txt")).value_or(""),
              (sessionPlatform.empty() ? "unset" : sessionPlatform) + "\n");
    EXPECT_TRUE(WaitFor(
        [&] {
            posts = ReadFile(data_.file("posts.dat")).value_or("");
            return posts.size() == kRecord && posts[538] == 0;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(Get32(posts, 263), 7u);
    EXPECT_TRUE(WaitFor([&] { return FindHint(false).empty(); }, std::chrono::seconds(5)))
        << "the notice window is still there";

    ASSERT_TRUE(vigilo_->Signal(SIGTERM));
    const std::optional<int> status = vigilo_->WaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log();
    // It went straight to the X server: Qt neither tried Wayland nor said so.
    const std::string log = Log();
    EXPECT_EQ(log.find("platform plugin"), std::string::npos) << log;
    EXPECT_EQ(log.find("wl_display"), std::string::npos) << log;
    EXPECT_EQ(log.find("Wayland"), std::string::npos) << log;
}

// "Поездка на Байкал летом", Windows-1251.
const char* const kBaikal =
    "\xCF\xEE\xE5\xE7\xE4\xEA\xE0 \xED\xE0 \xC1\xE0\xE9\xEA\xE0\xEB \xEB\xE5\xF2\xEE\xEC";

TEST_P(NoticeEndToEnd, EveryKindOfNoticeShowsTheCardAlone) {
    LocalHttpServer checker;
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
        const std::map<std::string, std::string> counts{{"post_id=1345&how_many", "7"},
                                                        {"post_id=2207&how_many", "35"},
                                                        {"post_id=3001&how_many", "-1"}};
        const auto count = counts.find(r.query);
        return LocalHttpServer::Reply{200, count == counts.end() ? "-1" : count->second};
    });
    WriteFile(data_.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php"), 300));
    WriteFile(data_.file("posts.dat"), Record(kBaikal, 3, 1345, 5, 5) +
                                           Record(kBaikal, 19, 2207, 40, 40) +
                                           Record(kBaikal, 19, 3001, 12, 12));
    StartVigilo();

    // One pass: a new reply, removed replies, a deleted topic, resting one
    // above the other in the first column.
    struct Resting {
        const char* kind;
        int top;
        const char* picture;
        bool (*hasColour)(QRgb);  // at the bottom of the panel
    };
    const Resting notices[] = {
        {"new reply", 578, "notice-new-reply.png",
         [](QRgb c) { return qRed(c) > 170 && qGreen(c) > 140 && qBlue(c) + 60 < qRed(c); }},
        {"removed replies", 430, "notice-removed.png",
         [](QRgb c) { return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 30; }},
        {"deleted topic", 282, "notice-deleted.png",
         [](QRgb c) { return qRed(c) > qGreen(c) + 80 && qRed(c) > qBlue(c) + 80; }}};
    std::vector<int> tops;
    ASSERT_TRUE(WaitFor(
        [&] {
            tops.clear();
            for (const std::string& id : FindHints(true))
                if (const auto at = x_.GeometryOf(id); at && at->left == 761)
                    tops.push_back(at->top);
            std::sort(tops.begin(), tops.end());
            return tops == std::vector<int>{282, 430, 578};
        },
        std::chrono::seconds(60)))
        << tops.size() << " notices\n"
        << Log();

    ShowAColouredDesktop();
    const QImage shot = Screenshot();
    ASSERT_FALSE(shot.isNull());
    for (const Resting& n : notices) {
        const QImage notice = shot.copy(761, n.top, 260, 148);
        EXPECT_TRUE(n.hasColour(notice.pixel(130, 132))) << n.kind;
        ExpectCutToThePanel(notice, n.kind);
        SaveForTheReadme(notice, n.picture);
    }
    // Beside the column, nothing but desktop.
    EXPECT_EQ(shot.pixel(700, 400), kRootColour);

    ASSERT_TRUE(vigilo_->Signal(SIGTERM));
    const std::optional<int> status = vigilo_->WaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log();
}

// Holds the _NET_WM_CM_S0 selection, as a compositing manager does, for as
// long as it lives; composites nothing.
class CompositorSelection {
public:
    explicit CompositorSelection(const std::string& display)
        : x_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(x_)) return;
        const char* name = "_NET_WM_CM_S0";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        if (!atom) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        const xcb_window_t owner = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(x_, owner, atom->atom, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> held(
            xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, atom->atom), nullptr),
            &std::free);
        owned_ = held && held->owner == owner;
    }
    ~CompositorSelection() { xcb_disconnect(x_); }
    CompositorSelection(const CompositorSelection&) = delete;
    CompositorSelection& operator=(const CompositorSelection&) = delete;

    bool owned() const { return owned_; }

private:
    xcb_connection_t* x_;
    bool owned_ = false;
};

TEST_P(NoticeEndToEnd, WithACompositorTheNoticeIsTranslucentAndWhole) {
    CompositorSelection compositor(x_.display());
    ASSERT_TRUE(compositor.owned());
    LocalHttpServer checker;
    StartWithOneTopicTwoRepliesBehind(checker);

    std::string hint;
    ASSERT_TRUE(WaitFor([&] { return !(hint = FindHint(true)).empty(); }, std::chrono::seconds(60)))
        << Log();
    // A window with an alpha channel, not cut: the compositor blends its
    // transparent margin and its shadow with the desktop. Same size and slot.
    EXPECT_EQ(DepthOf(hint), 32);
    EXPECT_EQ(ShapeOf(hint), "none");
    const std::optional<XServer::WindowGeometry> at = x_.GeometryOf(hint);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->left, 761);
    EXPECT_EQ(at->width, 260);
    EXPECT_EQ(at->height, 148);

    ASSERT_TRUE(vigilo_->Signal(SIGTERM));
    const std::optional<int> status = vigilo_->WaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NoticeEndToEnd,
    ::testing::Values(Session{"X11", {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_SESSION_TYPE", "x11"}}},
                      // A Wayland desktop with XWayland (KDE Plasma, sway): with Qt's Wayland
                      // platform installed, Qt alone would try it first and lose the slots.
                      Session{"WaylandWithXWayland",
                              {{"QT_QPA_PLATFORM", ""},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"WAYLAND_DISPLAY", "dummy"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
