#pragma once

#include <QIcon>
#include <QImage>
#include <QList>

namespace vigilo {

// The program's own pictures, drawn in code in one palette around an eye:
// the program icon, the tray images, the row images and the button glyphs.
// Needs a QGuiApplication (the icons hold pixmaps).
class AppPictures {
public:
    static constexpr int kAttentionFrames = 13;
    static constexpr int kListImageSize = 16;

    enum class Glyph { Add, Delete, OwnReply, CheckNow, Save };

    static QIcon programIcon();
    // ImageList1: the attention frames, one pulse over the 13 of them.
    static QList<QIcon> attentionImages();
    // ImageList2: the quiet image.
    static QList<QIcon> quietImages();
    // ImageList3: 0 seen, 1 unseen changes.
    static QList<QIcon> rowImages();
    // The same for a topic under "Без уведомлений": crossed out.
    static QList<QIcon> mutedRowImages();
    static QIcon glyph(Glyph glyph);

    // The pictures as plain images, for looking at them side by side.
    static QImage programImage(int size);
    static QImage attentionImage(int frame, int size);
    static QImage quietImage(int size);
    static QImage rowImage(int index, int size);
    static QImage mutedRowImage(int index, int size);
    static QImage glyphImage(Glyph glyph, int size);
};

}  // namespace vigilo
