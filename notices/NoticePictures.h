#pragma once

#include <QImage>
#include <QRegion>

namespace vigilo {

// The background pictures of the three kinds of notice, drawn in code: a
// rounded panel with a soft shadow, inset about 10 pixels, filled from nearly
// white at the top to the kind's colour at the bottom and framed in that
// colour. The text rectangle (15 pixels in from every edge) lies on the panel.
// Around the panel the picture is transparent but for the shadow, so that a
// composited desktop shows through; without a compositor the notice window is
// cut to panelRegion() instead.
class NoticePictures {
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 148;
    static constexpr int kPanelInset = 10;
    static constexpr int kPanelRadius = 9;

    // Replies removed blue, a new reply yellow, a topic deleted red; the held
    // summary (and any other kind) a neutral grey. Format_ARGB32_Premultiplied,
    // kWidth x kHeight: the panel opaque, the shadow translucent, the rest
    // transparent.
    static QImage background(int kind);

    // The pixels of the rounded panel: those whose centres lie inside it.
    static QRegion panelRegion();
};

}  // namespace vigilo
