#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

class QEventLoop;
namespace QKeychain {
class Job;
}

namespace vigilo {

// The desktop's secret service through QtKeychain, under the service name
// "Vigilo". Each call runs its job in a local event loop (user input
// excluded) for at most the time limit; a job still running then is left to
// finish and free itself. Needs a QCoreApplication on the calling thread; without one
// every call fails at once. Call it with no lock held: the local loop runs
// other queued work of the thread.
class KeychainCredentialStore : public CredentialStore {
public:
    enum class Outcome { Done, NotFound, Failed, TimedOut, Abandoned };

    static constexpr const char* kService = "Vigilo";
    // How long one call may take unless the caller says otherwise.
    static constexpr std::chrono::milliseconds kTimeLimit{5000};

    explicit KeychainCredentialStore(std::chrono::milliseconds timeLimit = kTimeLimit);

    std::optional<std::string> ReadPassword(const std::string& key) override;
    bool WritePassword(const std::string& key, const std::string& password) override;

    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    // A wait under way ends as Abandoned; a job already started finishes,
    // or not, on its own.
    void Abandon() override;
    // How the last call ended: a failure of the store, or the time limit.
    Outcome lastOutcome() const { return lastOutcome_; }

private:
    // Starts the job and waits for it at most the time limit.
    template <typename OnFinished>
    Outcome RunJob(QKeychain::Job* job, OnFinished onFinished);

    std::chrono::milliseconds timeLimit_;
    Outcome lastOutcome_ = Outcome::Done;
    bool abandoned_ = false;
    QEventLoop* waiting_ = nullptr;  // the wait under way
};

}  // namespace vigilo
