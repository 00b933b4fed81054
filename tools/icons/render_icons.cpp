// Renders the program icon into a hicolor icon theme tree:
//   vigilo-icons <folder>  writes <folder>/hicolor/<N>x<N>/apps/vigilo.png
// for every size the icon is drawn at. The installed icons are these files.

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <cstdio>

#include "app/AppPictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vigilo-icons <folder>\n");
        return 64;
    }
    // Drawn without a screen: the pictures do not depend on one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    const QIcon icon = vigilo::AppPictures::programIcon();
    for (const QSize& size : icon.availableSizes()) {
        const QString dir =
            root + QStringLiteral("/%1x%2/apps").arg(size.width()).arg(size.height());
        const QString file = dir + QStringLiteral("/vigilo.png");
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (!QDir().mkpath(dir) || image.size() != size || !image.save(file, "PNG")) {
            std::fprintf(stderr, "vigilo-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
