/*
 * Shows the program's message boxes, all through ShowMessageBox. It blocks in exec() until the box
 * is closed, so a caller goes on only after the user has answered.
 */
#include "app/UserMessages.h"

namespace vigilo {

QMessageBox::StandardButton ShowMessageBox(QMessageBox::Icon icon, const QString& caption,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowError(const QString& text) {
    ShowMessageBox(QMessageBox::Critical, QStringLiteral("Ошибка"), text);
}

// Escape or closing the window counts as No, the box's only rejecting button, so it gives false.
bool AskYesNo(const QString& text) {
    return ShowMessageBox(QMessageBox::Question, QStringLiteral("Запрос"), text,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShowInformation(const QString& text) {
    ShowMessageBox(QMessageBox::Information, QStringLiteral("Информация"), text);
}

}  // namespace vigilo
