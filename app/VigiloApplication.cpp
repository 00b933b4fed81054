#include "app/VigiloApplication.h"

namespace vigilo {

VigiloApplication::VigiloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VigiloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!failure_) failure_ = std::current_exception();
        exit(1);
        return false;
    }
}

QString VigiloApplication::Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return {};
    }
}

}  // namespace vigilo
