#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace vigilo::fuzz {

// A credential store in memory: what LoadSetup and SaveSetup need of one,
// without a session bus.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> ReadPassword(const std::string& key) override {
        auto it = passwords_.find(key);
        if (it == passwords_.end()) return std::nullopt;
        return it->second;
    }
    bool WritePassword(const std::string& key, const std::string& password) override {
        passwords_[key] = password;
        return true;
    }

private:
    std::map<std::string, std::string> passwords_;
};

}  // namespace vigilo::fuzz
