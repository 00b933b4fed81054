#include "app/ReadablePalettes.h"

namespace vigilo {

namespace {

// `from` with no role marked as set, so that only what the caller sets sticks.
QPalette Unresolved(const QPalette& from) {
    QPalette palette = from;
    palette.setResolveMask(0);
    return palette;
}

}  // namespace

QPalette CountdownPalette(const QPalette& from) {
    QPalette palette = Unresolved(from);
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, from.color(QPalette::Active, role));
    return palette;
}

QPalette SelectionPalette(const QPalette& from) {
    QPalette palette = Unresolved(from);
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, from.color(QPalette::Active, role));
    return palette;
}

}  // namespace vigilo
