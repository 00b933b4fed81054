#include "app/DataFileWarnings.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/UserMessages.h"
#include "platform/FileOperations.h"

namespace vigilo {

namespace {

QString ForeignLinksText(bool setup, bool posts) {
    const QString which = setup && posts ? QStringLiteral("Файлы setup.dat и posts.dat")
                          : setup        ? QStringLiteral("Файл setup.dat")
                                         : QStringLiteral("Файл posts.dat");
    const QString what =
        setup && posts ? QStringLiteral("символические ссылки, созданные другим пользователем")
                       : QStringLiteral("символическая ссылка, созданная другим пользователем");
    const QString instead =
        setup && posts ? QStringLiteral("с настройками по умолчанию и пустым списком постов")
        : setup        ? QStringLiteral("с настройками по умолчанию")
                       : QStringLiteral("с пустым списком постов");
    return QStringLiteral(
               "%1 в папке Vigilo — %2.\n\n"
               "Vigilo не читает и не записывает файлы по чужим ссылкам: "
               "сейчас он работает %3 и ничего не сохранит поверх них.\n\n"
               "Удалите %4 или запустите Vigilo в своей папке.")
        .arg(which, what, instead,
             setup && posts ? QStringLiteral("эти ссылки") : QStringLiteral("эту ссылку"));
}

}  // namespace

void ReportForeignLinks(bool setup, bool posts, QObject* context) {
    if (!setup && !posts) return;
    const char* names = setup && posts ? "setup.dat and posts.dat are symbolic links"
                        : setup        ? "setup.dat is a symbolic link"
                                       : "posts.dat is a symbolic link";
    std::fprintf(stderr,
                 "vigilo: %s of another user, not followed: this run has %s, and nothing is "
                 "written through %s\n",
                 names,
                 setup && posts ? "default settings and an empty list"
                 : setup        ? "default settings"
                                : "an empty list",
                 setup && posts ? "them" : "it");
    QTimer::singleShot(0, context, [setup, posts] {
        ShowMessageBox(QMessageBox::Warning, QStringLiteral("Внимание"),
                       ForeignLinksText(setup, posts));
    });
}

void WarnIfDataFolderShared(const std::string& dir) {
    if (!OthersMayWriteIn(dir)) return;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(dir, error);
    // The folder's name goes out as the bytes it is.
    std::fprintf(stderr,
                 "vigilo: others may write to the data folder %s: keep setup.dat and posts.dat "
                 "in a folder of your own\n",
                 (error ? dir : folder.string()).c_str());
}

}  // namespace vigilo
