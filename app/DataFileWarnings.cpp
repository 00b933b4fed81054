/*
 * Tells the user that the data files lie within reach of other users, in words chosen by which
 * files are concerned. Nothing here decides how a file is loaded: the caller brings the finding
 * about links, and OthersMayWriteIn gives the one about the folder. Links are reported twice, in
 * English on stderr at once and in Russian in a box shown later; a shared folder gets the stderr
 * line only.
 */
#include "app/DataFileWarnings.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/UserMessages.h"
#include "platform/FileOperations.h"
#include "platform/Warning.h"

namespace vigilo {

namespace {

// The last branch of each choice stands for posts.dat alone, so at least one flag must be set;
// ReportForeignLinks returns early when neither is.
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
    // The four texts go in with one call of arg, which fills all the markers in a single pass.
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
    const char* instead = setup && posts ? "default settings and an empty list"
                          : setup        ? "default settings"
                                         : "an empty list";
    WriteWarning(std::string(names) + " of another user, not followed: this run has " + instead +
                 ", and nothing is written through " + (setup && posts ? "them" : "it"));
    // The box waits for the event loop, after this function has returned, so the flags are
    // captured by value. If context is destroyed first, Qt drops the call.
    QTimer::singleShot(0, context, [setup, posts] {
        ShowMessageBox(QMessageBox::Warning, QStringLiteral("Внимание"),
                       ForeignLinksText(setup, posts));
    });
}

void WarnIfDataFolderShared(const std::string& dir) {
    if (!OthersMayWriteIn(dir)) return;
    std::error_code error;
    // With the error argument canonical does not throw; when it fails, the line names the folder
    // as the caller gave it.
    const std::filesystem::path folder = std::filesystem::canonical(dir, error);
    // The folder's name goes out as the bytes it is.
    WriteWarning("others may write to the data folder " + (error ? dir : folder.string()) +
                 ": keep setup.dat and posts.dat in a folder of your own");
}

}  // namespace vigilo
