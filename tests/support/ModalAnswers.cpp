/*
 * Polls with a timer, which keeps firing inside the event loop that a modal window runs, notes how
 * each new window looks and hands it to the next step. The window being handled is remembered, so
 * that later polls do not answer it twice.
 */
#include "tests/support/ModalAnswers.h"

#include <QAbstractButton>
#include <QApplication>

namespace vigilo::test {

ModalAnswers::ModalAnswers(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::Poll);
    timer_.start();
}

ModalAnswers::Step ModalAnswers::Press(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Null when the window is no message box or lacks this button; closing it then keeps the
        // caller from waiting forever.
        QAbstractButton* pressed = box ? box->button(button) : nullptr;
        if (pressed)
            pressed->click();
        else
            modal->close();
    };
}

void ModalAnswers::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        current_ = nullptr;
        return;
    }
    if (modal == current_) return;
    current_ = modal;

    Seen seen;
    seen.caption = modal->windowTitle();
    seen.owned = modal->parentWidget() != nullptr;
    seen.modality = modal->windowModality();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.messageBox = true;
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
    }
    seen_.push_back(seen);

    // The step may delete the window, and a QPointer then turns null instead of dangling.
    QPointer<QWidget> answered = modal;
    if (next_ < steps_.size()) {
        // The index moves on before the step runs, because a step that opens another window lets
        // Poll run again inside it.
        steps_[next_++](modal);
    } else {
        ++unanswered_;
        modal->close();
    }
    // A window shown again later (the reused dialog) is a new one to answer.
    if (!answered || !answered->isVisible()) current_ = nullptr;
}

}  // namespace vigilo::test
