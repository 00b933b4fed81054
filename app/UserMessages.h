#pragma once

#include <QMessageBox>
#include <QString>

namespace vigilo {

// The program's message boxes: no owner window, modal for the whole
// application, texts shown as plain text (never read as markup).

// Shows the box and returns the button that closed it.
QMessageBox::StandardButton ShowMessageBox(QMessageBox::Icon icon, const QString& caption,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Caption "Ошибка", error icon, OK.
void ShowError(const QString& text);
// Caption "Запрос", question icon, Yes and No; true only when Yes was chosen.
bool AskYesNo(const QString& text);
// Caption "Информация", information icon, OK.
void ShowInformation(const QString& text);

}  // namespace vigilo
