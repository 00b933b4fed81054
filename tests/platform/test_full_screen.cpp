// Whether the active window is full screen, asked on the application's own
// connection to a private X server, with the window manager's properties set
// on real windows the way window managers and xprop set them.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/FullScreen.h"
#include "tests/support/QtApp.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

// A client of the test X server that plays the window manager's part.
class WindowManagerPart {
public:
    // xcb_connect never returns null, so a failed connection shows only through connected(), which
    // must be checked before any other call.
    explicit WindowManagerPart(const std::string& display)
        : x_(xcb_connect(display.c_str(), nullptr)) {}
    ~WindowManagerPart() { xcb_disconnect(x_); }

    bool connected() const { return !xcb_connection_has_error(x_); }
    // The root of the first screen. On a failed connection xcb_get_setup gives null, so this needs
    // connected() to hold.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root; }

    // Asks the server and waits for the reply. The 0 passed is only_if_exists, so a name nobody
    // has used yet still gets an atom; XCB_ATOM_NONE comes back only when there is no reply.
    xcb_atom_t Atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Returns the id at once: creating and mapping are only queued requests, certain to have been
    // carried out after Sync().
    xcb_window_t NewWindow() {
        const xcb_window_t window = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window, root(), 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(x_, window);
        return window;
    }
    void Destroy(xcb_window_t window) { xcb_destroy_window(x_, window); }

    // Replaces the whole property. Format 32 makes the length a count of 32-bit values, not bytes:
    // three state atoms give 3.
    void Set(xcb_window_t window, const char* name, xcb_atom_t type,
             const std::vector<uint32_t>& values) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, Atom(name), type, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }
    void Remove(xcb_window_t window, const char* name) {
        xcb_delete_property(x_, window, Atom(name));
    }

    // Everything sent so far has been carried out once this returns, so
    // another client sees it.
    void Sync() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

private:
    // Owned, and closed in the destructor. The server then destroys this client's windows, but
    // properties it set on the root stay.
    xcb_connection_t* x_;
};

// What _NET_ACTIVE_WINDOW on the root says: no property at all, window 0, the case's own window,
// that window after it was destroyed, or the second window.
enum class Active { Unset, None, Window, Gone, Other };

struct FullScreenCase {
    const char* name;
    Active active;
    xcb_atom_t activeType;           // WINDOW as window managers set it, CARDINAL as xprop
    // When empty, the property is not set at all, rather than set to an empty list.
    std::vector<const char*> state;  // _NET_WM_STATE of the active window
    bool fullScreen;
};

class FullScreenTest : public ::testing::TestWithParam<FullScreenCase> {
protected:
    // The variables come before EnsureQtApp because Qt picks its platform plugin and display when
    // the application object is built; set later, they would not move it to the private server.
    static void SetUpTestSuite() {
        x_ = new XServer;
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        EnsureQtApp<QGuiApplication>();
    }
    // The application keeps its connection to the end of the process; it
    // handles no event after the last test, so the server may go first.
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    // One server for the whole suite, since the application stays connected to the display it was
    // started on.
    static XServer* x_;
};

XServer* FullScreenTest::x_ = nullptr;

TEST_P(FullScreenTest, ReadsTheActiveWindowsState) {
    const FullScreenCase& c = GetParam();
    // On another platform plugin the application would hold no connection to the private X server,
    // and the cases expecting false could pass without testing anything.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WindowManagerPart wm(x_->display());
    ASSERT_TRUE(wm.connected());

    const xcb_window_t window = wm.NewWindow();
    const xcb_window_t other = wm.NewWindow();
    std::vector<uint32_t> state;
    for (const char* name : c.state) state.push_back(wm.Atom(name));
    // The other window is always full screen: only the active one counts.
    wm.Set(other, "_NET_WM_STATE", XCB_ATOM_ATOM, {wm.Atom("_NET_WM_STATE_FULLSCREEN")});
    if (!state.empty()) wm.Set(window, "_NET_WM_STATE", XCB_ATOM_ATOM, state);
    switch (c.active) {
        case Active::Unset:
            wm.Remove(wm.root(), "_NET_ACTIVE_WINDOW");
            break;
        case Active::None:
            wm.Set(wm.root(), "_NET_ACTIVE_WINDOW", c.activeType, {XCB_WINDOW_NONE});
            break;
        case Active::Window:
            wm.Set(wm.root(), "_NET_ACTIVE_WINDOW", c.activeType, {window});
            break;
        case Active::Gone:
            wm.Set(wm.root(), "_NET_ACTIVE_WINDOW", c.activeType, {window});
            // The root still names the id, so asking for that window's state gets an error from
            // the server instead of a value; the expected answer is false.
            wm.Destroy(window);
            break;
        case Active::Other:
            wm.Set(wm.root(), "_NET_ACTIVE_WINDOW", c.activeType, {other});
            // The roles are swapped here: the case's own window keeps its full-screen state but is
            // not active, and the active one has none. A reader that looked at any window but the
            // active one would answer true.
            wm.Remove(other, "_NET_WM_STATE");
            break;
    }
    // The question goes out on the application's connection, and the server keeps no order between
    // two clients. Without this wait it could be answered before the properties are set.
    wm.Sync();
    EXPECT_EQ(ActiveWindowIsFullScreen(), c.fullScreen);

    // The root outlives the case, so its property must be taken away by hand or the next case
    // would start with it.
    wm.Remove(wm.root(), "_NET_ACTIVE_WINDOW");
    // In the Gone case the window was destroyed above, and a second destroy would only draw an
    // error.
    if (c.active != Active::Gone) wm.Destroy(window);
    wm.Destroy(other);
    wm.Sync();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, FullScreenTest,
    ::testing::Values(
        FullScreenCase{"NoWindowManagerNamesAnActiveWindow",
                       Active::Unset,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_FULLSCREEN"},
                       false},
        FullScreenCase{"NoActiveWindow", Active::None, XCB_ATOM_WINDOW, {}, false},
        FullScreenCase{"ActiveAndFullScreen",
                       Active::Window,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_FULLSCREEN"},
                       true},
        FullScreenCase{"ActiveNamedAsXpropNamesIt",
                       Active::Window,
                       XCB_ATOM_CARDINAL,
                       {"_NET_WM_STATE_FULLSCREEN"},
                       true},
        FullScreenCase{"FullScreenAmongOtherStates",
                       Active::Window,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_FULLSCREEN"},
                       true},
        FullScreenCase{"MaximisedIsNotFullScreen",
                       Active::Window,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"},
                       false},
        FullScreenCase{"ActiveWithoutAnyState", Active::Window, XCB_ATOM_WINDOW, {}, false},
        FullScreenCase{"TheActiveWindowHasGone",
                       Active::Gone,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_FULLSCREEN"},
                       false},
        FullScreenCase{"AnotherWindowIsActive",
                       Active::Other,
                       XCB_ATOM_WINDOW,
                       {"_NET_WM_STATE_FULLSCREEN"},
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
