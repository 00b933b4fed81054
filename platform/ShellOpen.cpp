/*
 * Starts xdg-open through QProcess as a detached process that can outlive this one.
 */
#include "ShellOpen.h"

#include <QProcess>
#include <QStringList>

namespace vigilo {

bool OpenInBrowser(const QString& url) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{url});
}

}  // namespace vigilo
