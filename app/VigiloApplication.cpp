/*
 * Catches what event handlers throw, keeps it and asks the event loop to end with code 1.
 */
#include "app/VigiloApplication.h"

#include "platform/DescribeException.h"

namespace vigilo {

VigiloApplication::VigiloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VigiloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Events may still arrive before the loop ends; a later exception must not replace the
        // first.
        if (!failure_) failure_ = std::current_exception();
        exit(1);
        return false;
    }
}

QString VigiloApplication::Describe(const std::exception_ptr& error) {
    return QString::fromLocal8Bit(DescribeException(error, ""));
}

}  // namespace vigilo
