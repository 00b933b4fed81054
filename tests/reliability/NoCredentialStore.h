#pragma once

#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace vigilo::reliability {

// A credential store that keeps nothing, for settings without a proxy user:
// nothing is ever asked of it.
class NoCredentialStore : public CredentialStore {
public:
    std::optional<std::string> ReadPassword(const std::string&) override { return std::nullopt; }
    bool WritePassword(const std::string&, const std::string&) override { return false; }
};

}  // namespace vigilo::reliability
