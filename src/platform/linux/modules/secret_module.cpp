// The secret store module: every call into libsecret, behind the plain
// table of secret.h. Built as a library of its own that the program loads
// the first time it looks up, stores or clears a saved password.
#include "platform/linux/modules/secret.h"

#include <libsecret/secret.h>

namespace {

// The schema names the two attributes an entry is found by. It is static because libsecret gets a
// pointer to it on each call, and lookup, store and clear must share it to reach the same entries.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.quillaton.Account",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The attribute pairs are variadic and end with a null pointer. An error is dropped, so the caller
// can't tell a failed keychain from a missing entry.
char* lookup(const char* service, const char* account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service, "account", account,
                                                nullptr);
    if (error) g_error_free(error);
    return secret;
}

// The secret must come back here and not go to free(): libsecret wipes the text before it releases
// the memory.
void free_secret(char* secret) { secret_password_free(secret); }

// An entry with the same service and account is replaced; the label is just the text a keychain
// shows. `message` is written on every path, so it must point to a real pointer.
int store(const char* service, const char* account, const char* label, const char* secret, char** message) {
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label, secret, nullptr, &error,
                                                   "service", service, "account", account, nullptr);
    *message = nullptr;
    if (ok && !error) return 1;
    // The text is copied because the next line frees the error that owns it.
    if (error && error->message) *message = g_strdup(error->message);
    if (error) g_error_free(error);
    return 0;
}

// Pairs with the g_strdup in store; g_free accepts NULL, so a store without a message needs no
// special case.
void free_message(char* message) { g_free(message); }

void clear(const char* service, const char* account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service, "account", account, nullptr);
    if (error) g_error_free(error);
}

constexpr QuillSecretTable kTable{.version = QUILL_SECRET_TABLE_VERSION,
                                  .lookup = lookup,
                                  .free_secret = free_secret,
                                  .store = store,
                                  .free_message = free_message,
                                  .clear = clear};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillSecretTable* quill_secret_table(void) { return &kTable; }
