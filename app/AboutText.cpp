/*
 * Puts together the About text from a heading with the version, the same in both cases, and one of
 * two endings chosen by the tray flag.
 */
#include "app/AboutText.h"

#include "app/CommandLine.h"

namespace vigilo {

QString AboutText(bool trayAvailable) {
    // QStringLiteral takes only literals, so the version from ProgramVersion is converted at run
    // time.
    const QString heading = QStringLiteral("Vigilo ") + QString::fromLatin1(ProgramVersion()) +
                            QStringLiteral(
                                "\n"
                                "Слежение за ответами в темах форума.\n");
    if (trayAvailable)
        return heading + QStringLiteral(
                             "Закрытое окно остаётся в трее;\n"
                             "выход — пункт «Выход» меню значка в трее.");
    // No tray: the window minimises to the taskbar and carries "Выход" itself.
    return heading + QStringLiteral(
                         "Закрытое окно сворачивается на панель задач;\n"
                         "выход — пункт «Выход» меню окна.");
}

}  // namespace vigilo
