#pragma once

#include <functional>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vigilo::test {

// Answers the modal windows that code under test opens, one step per window
// in the order they appear. Each step must close its window. A window beyond
// the last step is closed unanswered, so that a test fails instead of
// hanging. Arm it before the call that opens the windows.
class ModalAnswers : public QObject {
public:
    using Step = std::function<void(QWidget* modal)>;

    // What a modal window looked like when it appeared.
    struct Seen {
        QString caption;
        QString text;  // a message box's text
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool owned = false;  // had a parent window
        Qt::WindowModality modality = Qt::NonModal;
        bool messageBox = false;
    };

    explicit ModalAnswers(std::vector<Step> steps = {});

    // Steps for message boxes: press the button that has this role.
    static Step Press(QMessageBox::StandardButton button);

    const std::vector<Seen>& seen() const { return seen_; }
    int unanswered() const { return unanswered_; }

private:
    void Poll();

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> current_;
    std::vector<Seen> seen_;
    int unanswered_ = 0;
    QTimer timer_;
};

}  // namespace vigilo::test
