/*
 * Paints the program's pictures as vector shapes, so each size is drawn afresh instead of being
 * scaled from a bitmap. The public methods pass a Paint function on; Render runs it once on a
 * transparent image, and IconOf does so for each size and gathers the results in a QIcon. The
 * Paint functions work in grid units and know nothing of pixels. Their steps depend on order,
 * since later shapes cover earlier ones.
 */
#include "app/AppPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <cmath>
#include <functional>
#include <numbers>

namespace vigilo {

namespace {

// Every picture is drawn on a 64 x 64 design grid and scaled to its size.
constexpr double kGrid = 64.0;

// QColor needs no QGuiApplication, so these constants can be built before main runs; a QPixmap
// here could not.
const QColor kInk(0x12, 0x2b, 0x3a);
const QColor kTealLight(0x2a, 0x9d, 0xb8);
const QColor kTealDark(0x13, 0x5a, 0x73);
const QColor kIrisLight(0x4d, 0xab, 0xf7);
const QColor kIrisDark(0x18, 0x64, 0xab);
const QColor kAmber(0xfa, 0xb0, 0x05);
const QColor kEmber(0xd9, 0x48, 0x0f);
const QColor kAlert(0xe0, 0x31, 0x31);
const QColor kGreen(0x2f, 0x9e, 0x44);
const QColor kBlue(0x1c, 0x7e, 0xd6);
const QColor kSlate(0x49, 0x50, 0x57);
const QColor kMist(0xad, 0xb5, 0xbd);

using Painting = std::function<void(QPainter&)>;

QImage Render(int size, const Painting& paint) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill, stray pixels would show around the
    // shapes.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 16 / 64.0 = 0.25, so a pen 8 units wide comes out 2 pixels wide.
    p.scale(size / kGrid, size / kGrid);
    paint(p);
    return image;
}

QIcon IconOf(const Painting& paint, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) icon.addPixmap(QPixmap::fromImage(Render(size, paint)));
    return icon;
}

// Linear in all four channels: t = 0 gives a, t = 1 gives b. Keep t within 0 to 1, as nothing is
// clamped here.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The control points lie a full height above and below the centre because a quadratic curve
// reaches only halfway to its control point. For the box (9, 19, 46, 26) the centre is at y = 32,
// the upper control point at 6, and the curve peaks at 19, the top of the box.
QPainterPath EyeOutline(const QRectF& box) {
    const double l = box.left(), r = box.right(), cy = box.center().y(), cx = box.center().x();
    const double h = box.height();
    QPainterPath path;
    path.moveTo(l, cy);
    path.quadTo(cx, cy - h, r, cy);
    path.quadTo(cx, cy + h, l, cy);
    path.closeSubpath();
    return path;
}

// An open eye inside box: lids, iris, pupil and a glint.
void DrawEye(QPainter& p, const QRectF& box, const QColor& lid, const QColor& white,
             const QColor& irisLight, const QColor& irisDark, double lidWidth) {
    const QPainterPath outline = EyeOutline(box);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawPath(outline);

    p.save();
    // Keeps the iris within the lids if a box is too narrow for it. The restore below must come
    // before the lids are stroked, or the clip would cut off the outer half of their line.
    p.setClipPath(outline);
    const QPointF c = box.center();
    const double r = box.height() * 0.42;
    QRadialGradient iris(c, r, c - QPointF(r * 0.3, r * 0.3));
    iris.setColorAt(0.0, irisLight);
    iris.setColorAt(1.0, irisDark);
    p.setBrush(iris);
    p.drawEllipse(c, r, r);
    p.setBrush(kInk);
    p.drawEllipse(c, r * 0.45, r * 0.45);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(c + QPointF(r * 0.35, -r * 0.35), r * 0.2, r * 0.2);
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(lid, lidWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(outline);
}

// The rounded tile the program icon and the tray images stand on.
void DrawTile(QPainter& p, const QColor& top, const QColor& bottom) {
    const QRectF tile(3, 3, 58, 58);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    p.setPen(QPen(bottom.darker(130), 2));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 14, 14);
}

void PaintProgram(QPainter& p) {
    DrawTile(p, kTealLight, kTealDark);
    DrawEye(p, QRectF(9, 19, 46, 26), kInk, QColor(0xf8, 0xf9, 0xfa), kIrisLight, kIrisDark, 3.5);
}

// One frame of the attention pulse: the tile glows from ember to amber and
// back once over the frames, the iris burns with it.
void PaintAttention(QPainter& p, int frame) {
    // Dividing by the frame count, not by one less, keeps the loop smooth: frame 13 would equal
    // frame 0, so the last frame does not repeat the first. Glow is 0 at frame 0, about 0.06 at
    // frames 1 and 12, and peaks near 0.99 at frames 6 and 7.
    const double phase = static_cast<double>(frame) / AppPictures::kAttentionFrames;
    const double glow = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase);
    const QColor top = Mix(kAlert, QColor(0xff, 0xe0, 0x66), glow);
    const QColor bottom = Mix(kAlert.darker(150), QColor(0xf0, 0x8c, 0x00), glow);
    // Of frames 0 to 12 only frame 0 falls below this limit and gets no halo. The halo goes under
    // the tile, so only its rim shows past the tile's edges.
    if (glow > 0.05) {
        QRadialGradient halo(QPointF(32, 32), 32);
        halo.setColorAt(0.6, QColor(255, 212, 59, static_cast<int>(150 * glow)));
        halo.setColorAt(1.0, QColor(255, 212, 59, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(32, 32), 32, 32);
    }
    DrawTile(p, top, bottom);
    DrawEye(p, QRectF(9, 19, 46, 26), kInk, QColor(0xff, 0xfb, 0xeb),
            Mix(kAmber, QColor(0xff, 0xf3, 0xbf), glow), kEmber.darker(120), 3.5);
}

void PaintRow(QPainter& p, int index) {
    if (index == 0) {
        DrawEye(p, QRectF(4, 18, 56, 28), kSlate, QColor(0xf1, 0xf3, 0xf5), kMist,
                kSlate.lighter(120), 5);
        return;
    }
    DrawEye(p, QRectF(2, 20, 54, 28), kEmber.darker(120), QColor(0xff, 0xf9, 0xdb), kAmber, kEmber,
            5);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(kAlert);
    // The dot and half its pen reach x = 50 + 12 + 2 = 64, the right edge of the grid; a larger
    // one would be cut off.
    p.drawEllipse(QPointF(50, 15), 12, 12);
}

// A bar across the row image, white-edged so that it shows on light and dark rows alike.
void PaintMutedRow(QPainter& p, int index) {
    PaintRow(p, index);
    // The white line goes first and is twice as wide, so (14 - 7) / 2 = 3.5 units of it stay
    // visible on either side of the dark one.
    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 54), QPointF(54, 10));
    p.setPen(QPen(kInk, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 54), QPointF(54, 10));
}

void PaintGlyph(QPainter& p, AppPictures::Glyph glyph) {
    const QPen white(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Leaves its own pen and brush set in the painter, so the cases that use it set the white pen
    // after the call, not before.
    auto disc = [&p](const QColor& color) {
        QLinearGradient fill(QPointF(0, 4), QPointF(0, 60));
        fill.setColorAt(0.0, color.lighter(125));
        fill.setColorAt(1.0, color.darker(115));
        p.setPen(QPen(color.darker(140), 2.5));
        p.setBrush(fill);
        p.drawEllipse(QPointF(32, 32), 28, 28);
    };
    // There is no default branch, so a compiler can warn when a new Glyph has no case; such a
    // glyph would come out as an empty image.
    switch (glyph) {
        case AppPictures::Glyph::Add:
            disc(kGreen);
            p.setPen(white);
            p.drawLine(QPointF(32, 18), QPointF(32, 46));
            p.drawLine(QPointF(18, 32), QPointF(46, 32));
            break;
        case AppPictures::Glyph::Delete:
            disc(kAlert);
            p.setPen(white);
            p.drawLine(QPointF(21, 21), QPointF(43, 43));
            p.drawLine(QPointF(43, 21), QPointF(21, 43));
            break;
        case AppPictures::Glyph::OwnReply: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(4, 6, 56, 40), 12, 12);
            QPainterPath tail;
            tail.moveTo(14, 42);
            tail.lineTo(10, 60);
            tail.lineTo(30, 44);
            tail.closeSubpath();
            QLinearGradient fill(QPointF(0, 6), QPointF(0, 60));
            fill.setColorAt(0.0, kBlue.lighter(125));
            fill.setColorAt(1.0, kBlue.darker(115));
            p.setPen(QPen(kBlue.darker(140), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(fill);
            // United into one path, the bubble and its tail get a single outline; drawn apart, a
            // line would run between them.
            p.drawPath(bubble.united(tail));
            p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(32, 15), QPointF(32, 37));
            p.drawLine(QPointF(21, 26), QPointF(43, 26));
            break;
        }
        case AppPictures::Glyph::CheckNow: {
            p.setPen(QPen(kTealDark, 8, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            const QRectF ring(10, 10, 44, 44);
            // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. The
            // arcs run from 100 to 250 and from 280 to 430, that is 70, degrees, leaving two gaps
            // of 30; the arrowheads cover the ends at 70 and 250.
            p.drawArc(ring, 100 * 16, 150 * 16);
            p.drawArc(ring, 280 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kTealDark);
            QPolygonF head1({QPointF(36, 2), QPointF(50, 12), QPointF(34, 20)});
            QPolygonF head2({QPointF(28, 62), QPointF(14, 52), QPointF(30, 44)});
            p.drawPolygon(head1);
            p.drawPolygon(head2);
            DrawEye(p, QRectF(20, 26, 24, 12), kInk, Qt::white, kIrisLight, kIrisDark, 2.5);
            break;
        }
        case AppPictures::Glyph::Save: {
            p.setPen(QPen(kTealDark.darker(130), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QLinearGradient fill(QPointF(0, 6), QPointF(0, 58));
            fill.setColorAt(0.0, kTealLight);
            fill.setColorAt(1.0, kTealDark);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(6, 6, 52, 52), 7, 7);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe9, 0xec, 0xef));
            p.drawRect(QRectF(17, 6, 30, 18));
            p.setBrush(kTealDark.darker(120));
            p.drawRect(QRectF(36, 9, 7, 12));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(14, 33, 36, 21), 3, 3);
            p.setPen(QPen(kMist, 3));
            p.drawLine(QPointF(19, 41), QPointF(45, 41));
            p.drawLine(QPointF(19, 48), QPointF(40, 48));
            break;
        }
    }
}

}  // namespace

QImage AppPictures::programImage(int size) {
    return Render(size, PaintProgram);
}

QImage AppPictures::attentionImage(int frame, int size) {
    return Render(size, [frame](QPainter& p) { PaintAttention(p, frame); });
}

QImage AppPictures::quietImage(int size) {
    return Render(size, PaintProgram);
}

QImage AppPictures::rowImage(int index, int size) {
    return Render(size, [index](QPainter& p) { PaintRow(p, index); });
}

QImage AppPictures::mutedRowImage(int index, int size) {
    return Render(size, [index](QPainter& p) { PaintMutedRow(p, index); });
}

QImage AppPictures::glyphImage(Glyph glyph, int size) {
    return Render(size, [glyph](QPainter& p) { PaintGlyph(p, glyph); });
}

QIcon AppPictures::programIcon() {
    return IconOf(PaintProgram, {16, 22, 24, 32, 48, 64, 128, 256});
}

// Nothing is cached: each call paints 13 frames in 5 sizes, 65 pixmaps, so the result is worth
// keeping.
QList<QIcon> AppPictures::attentionImages() {
    QList<QIcon> frames;
    for (int frame = 0; frame < kAttentionFrames; ++frame)
        frames.append(IconOf([frame](QPainter& p) { PaintAttention(p, frame); },
                             {kListImageSize, 22, 24, 32, 48}));
    return frames;
}

QList<QIcon> AppPictures::quietImages() {
    return {IconOf(PaintProgram, {kListImageSize, 22, 24, 32, 48})};
}

// The position in the list is the index PaintRow takes, so the two must stay in step;
// mutedRowImages keeps the same order, which lets one index serve both lists.
QList<QIcon> AppPictures::rowImages() {
    QList<QIcon> images;
    for (int index = 0; index < 2; ++index)
        images.append(
            IconOf([index](QPainter& p) { PaintRow(p, index); }, {kListImageSize, 24, 32}));
    return images;
}

QList<QIcon> AppPictures::mutedRowImages() {
    QList<QIcon> images;
    for (int index = 0; index < 2; ++index)
        images.append(
            IconOf([index](QPainter& p) { PaintMutedRow(p, index); }, {kListImageSize, 24, 32}));
    return images;
}

QIcon AppPictures::glyph(Glyph glyph) {
    return IconOf([glyph](QPainter& p) { PaintGlyph(p, glyph); }, {kListImageSize, 24, 32});
}

}  // namespace vigilo
