#pragma once

#include <optional>
#include <string>

namespace vigilo {

// The user's per-user secret store, as far as Vigilo needs it. Keys and
// passwords are UTF-8. A store that cannot be reached reports failure; it
// never makes its caller fail or wait without a limit.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The password kept under key; nothing when there is none or the store
    // cannot be reached.
    virtual std::optional<std::string> ReadPassword(const std::string& key) = 0;
    virtual bool WritePassword(const std::string& key, const std::string& password) = 0;
    // The program is ending: a wait under way ends now as a failure, and so
    // does every later call. A store that never waits has nothing to do.
    virtual void Abandon() {}
};

}  // namespace vigilo
