/*
 * Ties a checkable menu item to the autostart entry: the tick is read back from the entry after
 * each switch, failed or not.
 */
#include "app/StartAtLogin.h"

#include <QAction>

#include "app/UserMessages.h"

namespace vigilo {

StartAtLogin::StartAtLogin(QAction& item, AutostartEntry entry, QObject* parent)
    : QObject(parent), item_(item), entry_(std::move(entry)) {
    item_.setCheckable(true);
    // Bound to triggered, not toggled: setChecked in Refresh must not call Switch again.
    connect(&item_, &QAction::triggered, this, &StartAtLogin::Switch);
    Refresh();
}

void StartAtLogin::Refresh() {
    item_.setEnabled(entry_.available());
    item_.setToolTip(entry_.available() ? entry_.note() : entry_.unavailableReason());
    item_.setChecked(entry_.available() && entry_.enabled());
}

void StartAtLogin::Switch(bool on) {
    const AutostartResult result = on ? entry_.TurnOn() : entry_.TurnOff();
    if (!result.done) ShowError(result.error);
    Refresh();
}

}  // namespace vigilo
