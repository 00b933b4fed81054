#pragma once

#include <exception>

#include <QApplication>

namespace vigilo {

// The application object. An exception that escapes an event handler must
// not unwind through Qt's event loop: it is caught here, kept, and ends the
// loop, so that start-up can show it and end the program.
class VigiloApplication : public QApplication {
    Q_OBJECT

public:
    VigiloApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The first exception that ended the event loop, if any.
    std::exception_ptr failure() const { return failure_; }

    // The text to show for an exception; empty for one of an unknown kind.
    static QString Describe(const std::exception_ptr& error);

private:
    std::exception_ptr failure_;
};

}  // namespace vigilo
