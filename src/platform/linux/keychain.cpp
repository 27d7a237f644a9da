/*
 * Looks up, stores and clears secrets per account through a table of functions from a module,
 * which each call obtains first. Without the module a lookup finds nothing and a clear does
 * nothing; only a store reports the failure.
 */
#include "platform/keychain.hpp"

#include "platform/linux/modules/secret.h"
#include "platform/module.hpp"

namespace quill::platform {

namespace {

// Lookup, store and clear all pass this name beside the account, so an entry is found again under
// the same pair.
constexpr const char* kService = "vornik";

// The secret store module's table, loaded with the first call.
Result<const QuillSecretTable*> secrets() {
    return module_table_of<QuillSecretTable>("libquillaton-secret.so", "quill_secret_table", "secret store client",
                                             QUILL_SECRET_TABLE_VERSION);
}

}  // namespace

std::optional<std::string> keychain_lookup(std::string_view account) {
    const auto s = secrets();
    if (!s) return std::nullopt;
    const std::string acct(account);
    char* secret = (*s)->lookup(kService, acct.c_str());
    if (!secret) return std::nullopt;
    // Copied first, as the module's buffer is released on the next line.
    std::string out(secret);
    (*s)->free_secret(secret);
    return out;
}

Result<void> keychain_store(std::string_view account, std::string_view secret) {
    const auto s = secrets();
    if (!s) return std::unexpected(s.error());
    const std::string acct(account);
    const std::string value(secret);
    const std::string label = "Quillaton: " + acct;
    char* message = nullptr;
    if ((*s)->store(kService, acct.c_str(), label.c_str(), value.c_str(), &message)) return {};
    // message may still be null here, when the module gave no reason.
    std::string text = message ? message : "no keychain answered";
    (*s)->free_message(message);
    return fail(std::move(text));
}

void keychain_clear(std::string_view account) {
    const auto s = secrets();
    if (!s) return;
    const std::string acct(account);
    (*s)->clear(kService, acct.c_str());
}

}  // namespace quill::platform
