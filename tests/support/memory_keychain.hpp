#pragma once
// A keychain in memory for tests: entries by account text, with switches
// for a locked collection (writes fail) and a keyring that doesn't delete.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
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
        if (!keeps_entries) entries.erase(std::string(account));
    }
    std::mutex lock;
    std::map<std::string, std::string> entries;
    bool refuse = false;         // writes fail as with a locked collection
    bool keeps_entries = false;  // removals keep the entry
    int reads = 0;
};

}  // namespace quill::testing
