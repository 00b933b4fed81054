#include "platform/KeychainCredentialStore.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace vigilo {

namespace {

using Outcome = KeychainCredentialStore::Outcome;

// Starts the job and waits for it at most limit. The job deletes itself once
// finished (autoDelete), also when it finishes after we have stopped waiting;
// onFinished runs only while we wait.
template <typename OnFinished>
Outcome RunJob(QKeychain::Job* job, std::chrono::milliseconds limit, OnFinished onFinished) {
    job->setAutoDelete(true);
    Outcome outcome = Outcome::TimedOut;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        switch (done->error()) {
            case QKeychain::NoError:
                outcome = Outcome::Done;
                onFinished(done);
                break;
            case QKeychain::EntryNotFound:
                outcome = Outcome::NotFound;
                break;
            default:
                outcome = Outcome::Failed;
                break;
        }
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(); a quit before exec() would be lost.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

bool CanRunJobs() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeLimit)
    : timeLimit_(timeLimit) {}

std::optional<std::string> KeychainCredentialStore::ReadPassword(const std::string& key) {
    if (!CanRunJobs()) {
        lastOutcome_ = Outcome::Failed;
        return std::nullopt;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    std::optional<std::string> password;
    lastOutcome_ = RunJob(job, timeLimit_, [&](QKeychain::Job* done) {
        password = static_cast<QKeychain::ReadPasswordJob*>(done)->textData().toStdString();
    });
    return password;
}

bool KeychainCredentialStore::WritePassword(const std::string& key, const std::string& password) {
    if (!CanRunJobs()) {
        lastOutcome_ = Outcome::Failed;
        return false;
    }
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromStdString(password));
    lastOutcome_ = RunJob(job, timeLimit_, [](QKeychain::Job*) {});
    return lastOutcome_ == Outcome::Done;
}

}  // namespace vigilo
