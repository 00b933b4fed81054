// A second process for the one-instance tests: claims a folder, prints the
// outcome, and while it holds the folder prints "raised" on every call.
//   single_instance_probe <folder> <socket directory> <answer limit in ms>
//   single_instance_probe <folder> "" <answer limit in ms> <fallback parent>
// The second form has no runtime directory: the socket goes where the
// fallback rules put it.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 64;
    QCoreApplication app(argc, argv);
    vigilo::SingleInstance::Options options;
    options.socketDirectory = QString::fromLocal8Bit(argv[2]);
    options.answerLimit = std::chrono::milliseconds(std::atoi(argv[3]));
    if (argc == 5) {
        options.runtimeDirectory = QByteArray();
        options.fallbackParent = QString::fromLocal8Bit(argv[4]);
    }
    vigilo::SingleInstance instance(QByteArray(argv[1]), options);
    auto say = [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    switch (instance.Claim()) {
        case vigilo::SingleInstance::Outcome::Primary:
            break;
        case vigilo::SingleInstance::Outcome::HandedOver:
            say("handed-over");
            return 0;
        case vigilo::SingleInstance::Outcome::NoAnswer:
            say("no-answer");
            return 1;
        case vigilo::SingleInstance::Outcome::Unavailable:
            say("unavailable");
            return 2;
    }
    QObject::connect(&instance, &vigilo::SingleInstance::raiseRequested, [&] { say("raised"); });
    if (!instance.warning().isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(instance.warning()));
    say(instance.listening() ? "primary" : "primary-deaf");
    return app.exec();
}
