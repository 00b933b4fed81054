#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace vigilo::test {

// A credential store in memory that can be switched off, counting what is
// asked of it.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> ReadPassword(const std::string& key) override {
        ++reads;
        if (!reachable) return std::nullopt;
        const auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool WritePassword(const std::string& key, const std::string& password) override {
        ++writes;
        if (!reachable) return false;
        entries[key] = password;
        return true;
    }

    std::map<std::string, std::string> entries;
    bool reachable = true;
    int reads = 0;
    int writes = 0;
};

// No secret store at all, for settings without a proxy user: reads find
// nothing and writes fail.
class NoCredentialStore : public MemoryCredentialStore {
public:
    NoCredentialStore() { reachable = false; }
};

}  // namespace vigilo::test
