#pragma once

#include <QImage>

namespace vigilo {

// The background pictures of the three kinds of notice, drawn in code: a
// rounded panel with a soft shadow, inset about 10 pixels, filled from nearly
// white at the top to the kind's colour at the bottom and framed in that
// colour. The text rectangle (15 pixels in from every edge) lies on the panel.
class NoticePictures {
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 148;
    static constexpr int kPanelInset = 10;

    // Kind 0 (replies removed) blue, 1 (new reply) yellow, 2 (topic deleted)
    // red; any other kind gets a neutral grey. Format_RGB32, kWidth x kHeight.
    static QImage background(int kind);
};

}  // namespace vigilo
