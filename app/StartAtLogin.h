#pragma once

#include <QObject>

#include "platform/desktop/AutostartEntry.h"

class QAction;

namespace vigilo {

// The "Запускать при входе в систему" item: checked while the data folder's
// start-at-login entry is on, as the file says each time a menu holding the
// item opens; choosing it turns the entry on or off. Disabled, with the
// reason as its tooltip, where no entry can be written for this folder; where
// one can, the tooltip tells what the entry's readers make of it (a folder
// name dex cannot read).
class StartAtLogin : public QObject {
    Q_OBJECT

public:
    StartAtLogin(QAction& item, AutostartEntry entry, QObject* parent = nullptr);

    // Shows the entry's state now.
    void Refresh();
    // Turns the entry on or off; a failure is told in a message box.
    void Switch(bool on);

private:
    QAction& item_;
    AutostartEntry entry_;
};

}  // namespace vigilo
