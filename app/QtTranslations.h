#pragma once

class QCoreApplication;

namespace vigilo {

// Installs Qt's own translation (qtbase_<language>.qm of the Qt installation)
// for the system locale, so the standard buttons of message boxes speak the
// desktop's language. False when there is none for that locale: Qt's texts
// then stay English, which is their source language.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace vigilo
