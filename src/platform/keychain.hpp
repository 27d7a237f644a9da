#pragma once
// The system keychain: secrets filed under an account text, for service
// "vornik". Each call may block (the keychain can ask to be unlocked);
// callers run it off their own thread. When no keychain answers, a lookup
// finds nothing and a store fails; nothing is ever written to a file.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quill::platform {

// The stored secret, or none (no entry, or no keychain answering).
std::optional<std::string> keychain_lookup(std::string_view account);
// Stores or replaces the secret; a failure carries the keychain's message.
Result<void> keychain_store(std::string_view account, std::string_view secret);
// Removes the entry; failures are ignored.
void keychain_clear(std::string_view account);

}  // namespace quill::platform
