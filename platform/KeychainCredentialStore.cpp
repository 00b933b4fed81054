/*
 * Turns QtKeychain's asynchronous jobs into blocking reads and writes. ReadPassword and
 * WritePassword build a job, and RunJob waits for it in a local event loop that the job's end, the
 * time limit or Abandon quits; how it went is kept in lastOutcome_. After Abandon no further job
 * is started.
 */
#include "platform/KeychainCredentialStore.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace vigilo {

namespace {

using Outcome = KeychainCredentialStore::Outcome;

bool CanRunJobs() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

}  // namespace

// The job deletes itself once finished (autoDelete), also when it finishes
// after we have stopped waiting; onFinished runs only while we wait.
template <typename OnFinished>
Outcome KeychainCredentialStore::RunJob(QKeychain::Job* job, OnFinished onFinished) {
    job->setAutoDelete(true);
    if (abandoned_) {
        // autoDelete acts only when a job finishes, and this one never starts.
        delete job;
        return Outcome::Abandoned;
    }
    // Stands when the timer is what ends the wait.
    Outcome outcome = Outcome::TimedOut;
    bool finished = false;
    QEventLoop loop;
    // With loop as context, the connection ends when RunJob returns, so a late job never touches
    // these locals.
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
    QTimer::singleShot(timeLimit_, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(); a quit before exec() would be lost.
    if (!finished) {
        waiting_ = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        waiting_ = nullptr;
    }
    // A job that finished keeps its real outcome, even when Abandon came during the wait.
    return abandoned_ && !finished ? Outcome::Abandoned : outcome;
}

void KeychainCredentialStore::Abandon() {
    abandoned_ = true;
    if (waiting_) waiting_->quit();
}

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
    // The lambda runs only on success, so every other outcome gives nullopt.
    lastOutcome_ = RunJob(job, [&](QKeychain::Job* done) {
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
    lastOutcome_ = RunJob(job, [](QKeychain::Job*) {});
    // After a timeout this is false, yet the job runs on and may still store the password.
    return lastOutcome_ == Outcome::Done;
}

}  // namespace vigilo
