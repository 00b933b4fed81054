#pragma once

#include <string>
#include <vector>

#include <QPoint>
#include <QRect>

namespace vigilo {

// One screen of the desktop as the choice of the notices' screen sees it.
struct ScreenPlace {
    std::string name;  // as the system gives it, UTF-8
    QRect geometry;    // full geometry, its place on the desktop included
    bool primary = false;
};

// The geometry the notices' slot grid is laid out on, for the preference
// `choice` ("primary", "pointer" or a screen's name): the primary screen,
// the screen under `pointer`, or the first screen of that name. A pointer
// off every screen and a name no screen has (a monitor unplugged) fall back
// to the primary screen; with no screen marked primary the first one
// stands for it. Empty when there is no screen at all.
QRect ChooseNoticeScreen(const std::string& choice, const std::vector<ScreenPlace>& screens,
                         QPoint pointer);

}  // namespace vigilo
