#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QtGlobal>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform says so for every always-on-top window it shows and
// for every notice cut to its panel.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support raise()") ||
        message == QLatin1String("This plugin does not support setting window masks"))
        return;
    defaultHandler(type, context, message);
}

// One QApplication for the whole run, on the platform ctest chose (offscreen).
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "notices_window_test";
        static char* argv[] = {name, nullptr};
        defaultHandler = qInstallMessageHandler(quietHandler);
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
