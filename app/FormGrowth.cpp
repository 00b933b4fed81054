/*
 * Scales designed lengths by the font's height and fits them to the texts and the screen.
 */
#include "app/FormGrowth.h"

#include <algorithm>
#include <cmath>

namespace vigilo {

double FontGrowth(int fontPixels) {
    return std::max(1.0, static_cast<double>(fontPixels) / kDesignedFontPixels);
}

int Grown(int designed, double growth) {
    return static_cast<int>(std::lround(designed * growth));
}

int GrownLength(int designed, double growth, int needed, int room) {
    int length = std::max(Grown(designed, growth), needed);
    if (room > 0) length = std::min(length, room);
    // The designed length beats room: designed 300, growth 1.5, needed 500 and room 400 give 400,
    // but room 200 gives 300.
    return std::max(designed, length);
}

QSize GrownSize(QSize designed, double growth, QSize needed, QSize room) {
    return {GrownLength(designed.width(), growth, needed.width(), room.width()),
            GrownLength(designed.height(), growth, needed.height(), room.height())};
}

}  // namespace vigilo
