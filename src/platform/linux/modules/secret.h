#pragma once
// The table of the secret store module (libquillaton-secret.so), which
// holds every call into libsecret (and libgcrypt behind it): plain C,
// nothing thrown. Secrets are filed under an account text for one service.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILL_SECRET_TABLE_VERSION 1u

struct QuillSecretTable {
    uint32_t version;
    // The stored secret (given back with free_secret), or NULL when there
    // is none or no keychain answers.
    char* (*lookup)(const char* service, const char* account);
    void (*free_secret)(char* secret);
    // Stores or replaces the secret: 1 when stored, else 0 with the
    // keychain's message in `message` (given back with free_message), or
    // NULL when it gave none.
    int (*store)(const char* service, const char* account, const char* label, const char* secret, char** message);
    void (*free_message)(char* message);
    // Removes the entry; failures are ignored.
    void (*clear)(const char* service, const char* account);
};

const struct QuillSecretTable* quill_secret_table(void);

#ifdef __cplusplus
}
#endif
