/*
 * Draws a notice's background in code and computes the matching window shape. background paints
 * from back to front: a blurred shadow, the gradient panel, a light inner line, then the frame.
 * panelRegion works out the same rounded rectangle row by row from the same constants, so a change
 * of inset or radius reaches both.
 */
#include "notices/NoticePictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "watch/EventKind.h"

namespace vigilo {

namespace {

constexpr qreal kRadius = NoticePictures::kPanelRadius;
constexpr int kShadowBlur = 3;  // box radius; three passes make it nearly Gaussian
constexpr int kShadowDrop = 2;
constexpr int kShadowAlpha = 130;

QColor kindColour(int kind) {
    switch (kind) {
        case ekRemoved:
            return QColor(78, 140, 222);
        case ekNewReply:
            return QColor(246, 198, 46);
        case ekDeleted:
            return QColor(228, 84, 70);
        // Also reached by the checker's two kinds, which are grey too.
        default:  // the held summary
            return QColor(150, 156, 164);
    }
}

// Linear between a at t = 0 and b at t = 1. White mixed with a red channel of 78 at 0.30 gives 255
// - 177 * 0.30, about 202.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// One horizontal and one vertical box pass over an alpha plane.
void boxBlur(std::vector<int>& alpha, int width, int height, int radius) {
    // The horizontal pass writes here so that it does not read values it has already blurred. Two
    // passes of 7 samples do the work of a 7 x 7 box.
    std::vector<int> tmp(alpha.size());
    const int span = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            // Beyond the border the edge pixel is repeated, so the divisor stays 7 everywhere. A
            // lone 70 in a row of zeros becomes 10 across seven pixels.
            for (int k = -radius; k <= radius; ++k)
                sum += alpha[y * width + std::clamp(x + k, 0, width - 1)];
            tmp[y * width + x] = sum / span;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += tmp[std::clamp(y + k, 0, height - 1) * width + x];
            alpha[y * width + x] = sum / span;
        }
    }
}

QImage softShadow(const QRectF& panel) {
    QImage mask(NoticePictures::kWidth, NoticePictures::kHeight, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The block ends the painter before the mask's pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, kShadowAlpha));
        p.drawRoundedRect(panel.translated(0, kShadowDrop), kRadius, kRadius);
    }
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> alpha(static_cast<std::size_t>(w) * h);
    // Read through scan lines because QImage pads its rows to four bytes, while the vector is
    // packed.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) alpha[y * w + x] = mask.constScanLine(y)[x];
    // Each pass spreads the edge by 3 pixels, 9 in all, which fits in the 10-pixel inset at the
    // sides.
    for (int pass = 0; pass < 3; ++pass) boxBlur(alpha, w, h, kShadowBlur);

    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        // Black needs no premultiplying: its colour channels are 0 at every alpha.
        for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, alpha[y * w + x]);
    }
    return shadow;
}

}  // namespace

QImage NoticePictures::background(int kind) {
    const QColor colour = kindColour(kind);
    const QColor frame = colour.darker(118);
    const QColor top = mix(Qt::white, colour, 0.04);
    const QColor middle = mix(Qt::white, colour, 0.30);

    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRectF panel(kPanelInset, kPanelInset, kWidth - 2 * kPanelInset,
                       kHeight - 2 * kPanelInset);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn first, so that the opaque panel covers the shadow's middle and only its rim shows.
    p.drawImage(0, 0, softShadow(panel));

    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0.0, top);
    fill.setColorAt(0.45, middle);
    fill.setColorAt(1.0, colour);
    QPainterPath body;
    body.addRoundedRect(panel, kRadius, kRadius);
    p.fillPath(body, fill);

    // A faint light line under the top edge gives the panel some depth.
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
    p.setBrush(Qt::NoBrush);
    // The radius shrinks by the same 1.5 as the rectangle, which keeps the corners concentric with
    // the panel's.
    p.drawRoundedRect(panel.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1.5, kRadius - 1.5);

    p.setPen(QPen(frame, 1.5));
    // Half the pen's width inwards, so that the stroke's outer edge falls on the panel's edge.
    // Drawn last, it covers the outer half of the light line.
    p.drawRoundedRect(panel.adjusted(0.75, 0.75, -0.75, -0.75), kRadius - 0.75, kRadius - 0.75);
    p.end();
    return image;
}

QRegion NoticePictures::panelRegion() {
    const int left = kPanelInset;
    const int top = kPanelInset;
    const int right = kWidth - kPanelInset;  // one past the last column
    const int bottom = kHeight - kPanelInset;
    QRegion region;
    for (int y = top; y < bottom; ++y) {
        // How far the rounded corner cuts into this row, measured at pixel centres.
        const double centreY = y + 0.5;
        // The distance of the row above or below the straight part of the sides, 0 in between. It
        // is at most 8.5, so the square root below stays real.
        const double fromCorner =
            std::max({0.0, top + kRadius - centreY, centreY - (bottom - kRadius)});
        const double cut = kRadius - std::sqrt(kRadius * kRadius - fromCorner * fromCorner);
        // The first pixel whose centre is at or right of left + cut.
        const int first = left + static_cast<int>(std::ceil(cut - 0.5));
        const int last = right - 1 - static_cast<int>(std::ceil(cut - 0.5));
        if (first <= last) region += QRect(first, y, last - first + 1, 1);
    }
    return region;
}

}  // namespace vigilo
