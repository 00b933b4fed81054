#pragma once

#include <QSize>

namespace vigilo {

// The forms were laid out for a 9-point font at 96 dots an inch: 12 pixels.
inline constexpr int kDesignedFontPixels = 12;

// How much the forms grow for a font `fontPixels` high: 1 at the designed
// font and below it, so that no form ever falls under its designed size.
double FontGrowth(int fontPixels);

// A designed length grown by `growth`, in whole pixels.
int Grown(int designed, double growth);

// One side of a form: its designed length grown with the font, or what its
// texts need when that is more, but no more than the `room` the screen has
// (none known when not positive); never under the designed length.
int GrownLength(int designed, double growth, int needed, int room);
QSize GrownSize(QSize designed, double growth, QSize needed, QSize room);

}  // namespace vigilo
