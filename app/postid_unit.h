#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vigilo {

// The small modal dialog in which the user names a topic to watch: its
// number, its forum section and, if needed, a session number. Made once,
// hidden, and shown again for every add command.
class TPostIdWnd : public QDialog {
    Q_OBJECT

public:
    explicit TPostIdWnd(QWidget* parent = nullptr);

    // Shows the dialog with empty inputs and waits; true only after a valid OK.
    bool Execute();
    // The OK button: accepts valid input and closes, refuses the rest silently.
    void Button1Click();

    // The results; read them only after Execute returned true.
    int32_t id = 0;
    int32_t forum = 0;  // a section number of forumSections
    QString session;    // as typed

private:
    // Components; each carries its name as objectName.
    QLabel* Label2;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* Label3;
    QComboBox* ComboBox1;
    QLabel* Label1;
    QLineEdit* Edit2;
};

}  // namespace vigilo
