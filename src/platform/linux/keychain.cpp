#include "platform/keychain.hpp"

#include <libsecret/secret.h>

namespace quill::platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.quillaton.Account",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

constexpr const char* kService = "vornik";

}  // namespace

std::optional<std::string> keychain_lookup(std::string_view account) {
    const std::string acct(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "account",
                                                acct.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
}

Result<void> keychain_store(std::string_view account, std::string_view secret) {
    const std::string acct(account);
    const std::string value(secret);
    const std::string label = "Quillaton: " + acct;
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   nullptr, &error, "service", kService, "account", acct.c_str(),
                                                   nullptr);
    if (ok && !error) return {};
    std::string message = error && error->message ? error->message : "no keychain answered";
    if (error) g_error_free(error);
    return fail(std::move(message));
}

void keychain_clear(std::string_view account) {
    const std::string acct(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", acct.c_str(), nullptr);
    if (error) g_error_free(error);
}

}  // namespace quill::platform
