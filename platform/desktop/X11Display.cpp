#include "platform/desktop/DisplayScreen.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace vigilo {

int DisplayScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) return 0;
    std::free(host);
    return screen;
}

}  // namespace vigilo
