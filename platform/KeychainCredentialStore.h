#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace vigilo {

// The desktop's secret service through QtKeychain, under the service name
// "Vigilo". Each call runs its job in a local event loop (user input
// excluded) for at most the time limit; a job still running then is left to
// finish and free itself. Needs a QCoreApplication on the calling thread; without one
// every call fails at once. Call it with no lock held: the local loop runs
// other queued work of the thread.
class KeychainCredentialStore : public CredentialStore {
public:
    enum class Outcome { Done, NotFound, Failed, TimedOut };

    static constexpr const char* kService = "Vigilo";

    explicit KeychainCredentialStore(
        std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000));

    std::optional<std::string> ReadPassword(const std::string& key) override;
    bool WritePassword(const std::string& key, const std::string& password) override;

    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    // How the last call ended: a failure of the store, or the time limit.
    Outcome lastOutcome() const { return lastOutcome_; }

private:
    std::chrono::milliseconds timeLimit_;
    Outcome lastOutcome_ = Outcome::Done;
};

}  // namespace vigilo
