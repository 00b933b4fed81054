#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace vigilo::test {

// WCAG 2 relative luminance of an sRGB colour, 0 (black) to 1 (white).
inline double RelativeLuminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// WCAG 2 contrast ratio of two colours, 1 to 21; AA asks 4.5 of normal text.
inline double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a picture of a text field shows: its background (the most frequent
// colour) and its text (the colour that stands out most from it; the cores
// of the glyphs carry the text colour itself, their edges are blends).
struct TextColours {
    QColor background;
    QColor text;
    int textPixels = 0;  // pixels that differ from the background at all
};

inline TextColours ColoursOfText(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    TextColours colours;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            colours.background = QColor(it.key());
        }
    double best = 1.0;
    colours.text = colours.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (QColor(it.key()) == colours.background) continue;
        colours.textPixels += it.value();
        const double ratio = ContrastRatio(QColor(it.key()), colours.background);
        if (ratio > best) {
            best = ratio;
            colours.text = QColor(it.key());
        }
    }
    return colours;
}

}  // namespace vigilo::test
