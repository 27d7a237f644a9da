#pragma once
// A keychain in memory for tests: entries by account text, with a switch
// that makes removals keep the entry (a keyring that doesn't delete).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fsys/remote/mod/secrets.hpp"

namespace quill::testing {

class MemoryKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(std::string_view account) override {
        std::lock_guard g(lock);
        auto it = entries.find(std::string(account));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    Result<void> write(std::string_view account, std::string_view secret) override {
        std::lock_guard g(lock);
        entries[std::string(account)] = std::string(secret);
        return {};
    }
    void remove(std::string_view account) override {
        std::lock_guard g(lock);
        if (!keeps_entries) entries.erase(std::string(account));
    }
    std::mutex lock;
    std::map<std::string, std::string> entries;
    bool keeps_entries = false;
};

}  // namespace quill::testing
