#pragma once
// A keychain kept in memory for tests of the remote layer: it counts its
// reads and can be told to refuse writes, as a locked keyring does.
#include <map>
#include <mutex>
#include <string>

#include "fsys/remote/mod/secrets.hpp"

namespace quill::testing {

class MemoryKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(std::string_view account) override {
        std::lock_guard g(lock);
        ++reads;
        auto it = entries.find(std::string(account));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    Result<void> write(std::string_view account, std::string_view secret) override {
        std::lock_guard g(lock);
        if (refuse) return fail("The collection is locked.");
        entries[std::string(account)] = std::string(secret);
        return {};
    }
    void remove(std::string_view account) override {
        std::lock_guard g(lock);
        entries.erase(std::string(account));
    }
    std::mutex lock;
    std::map<std::string, std::string> entries;
    bool refuse = false;
    int reads = 0;
};

}  // namespace quill::testing
