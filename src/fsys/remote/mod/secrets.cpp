/*
 * Finds the secrets a server connection needs: passwords by account and private keys by file path.
 * Both go through a cache in memory, then the keychain store, then a question to the user by way
 * of ask_user. Cache and keychain share one key space, where account texts and "ssh-key:" paths
 * stay apart by their prefixes. All shared state sits in one Stores object with a lock for each
 * part, and no lock on the cache or the keychain pointer is held while a keychain call or a
 * question is waiting.
 */
#include "fsys/remote/mod/secrets.hpp"

#include <libssh/libssh.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/ppk.hpp"
#include "platform/keychain.hpp"

namespace quill {

namespace {

class SystemKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(std::string_view account) override { return platform::keychain_lookup(account); }
    Result<void> write(std::string_view account, std::string_view secret) override {
        return platform::keychain_store(account, secret);
    }
    void remove(std::string_view account) override { platform::keychain_clear(account); }
};

// Each lock guards the member named after it; ask_lock guards no data but lets one question
// through at a time. Where both are needed, ask_lock is taken before handler_lock.
struct Stores {
    std::mutex cache_lock;
    // The transparent std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> cache;
    std::mutex keychain_lock;
    std::shared_ptr<KeychainStore> keychain = std::make_shared<SystemKeychain>();
    std::mutex handler_lock;
    std::shared_ptr<PromptHandler> handler;
    std::mutex ask_lock;
};

Stores& stores() {
    static Stores* s = new Stores();  // kept until exit: workers may still ask
    return *s;
}

// Hands out a share of the store, so the lock is free during a slow call and a store replaced
// meanwhile lives until that call ends.
std::shared_ptr<KeychainStore> keychain() {
    std::lock_guard guard(stores().keychain_lock);
    return stores().keychain;
}

// Runs the keychain call on a thread of its own and waits for it: the call
// may block on D-Bus or an unlock prompt, and the caller's thread may
// belong to a runtime that must not run it.
template <class F>
auto on_own_thread(F&& call) -> decltype(call()) {
    using R = decltype(call());
    if constexpr (std::is_void_v<R>) {
        // The jthread joins as it goes out of scope, which is the wait. The call must not throw,
        // since an exception leaving a thread ends the program.
        std::jthread worker(std::forward<F>(call));
    } else {
        std::optional<R> out;
        {
            // The inner block ends with the join, so `out` is filled before it is read below.
            std::jthread worker([&] { out.emplace(call()); });
        }
        return std::move(*out);
    }
}

}  // namespace

// The port is part of the text, so one user on two ports of a host has two separate entries.
std::string account_text(const ServerPath& server) {
    return fmt::format("{}://{}@{}:{}", scheme_word(server.kind), server.user, server.host, server.port);
}

std::optional<std::string> cached_password(std::string_view key) {
    std::lock_guard guard(stores().cache_lock);
    auto it = stores().cache.find(key);
    if (it == stores().cache.end()) return std::nullopt;
    return it->second;
}

void remember_password(std::string_view key, std::string_view secret) {
    std::lock_guard guard(stores().cache_lock);
    stores().cache.insert_or_assign(std::string(key), std::string(secret));
}

void forget_cached_password(std::string_view key) {
    std::lock_guard guard(stores().cache_lock);
    if (auto it = stores().cache.find(key); it != stores().cache.end()) stores().cache.erase(it);
}

std::optional<std::string> keychain_read(std::string_view account) {
    auto store = keychain();
    return on_own_thread([&] { return store->read(account); });
}

Result<void> keychain_write(std::string_view account, std::string_view secret) {
    auto store = keychain();
    auto done = on_own_thread([&] { return store->write(account, secret); });
    // Puts the store's own reason behind a sentence for the user.
    if (!done) return fail(fmt::format("The system keychain didn't take it: {}", done.error().message));
    return {};
}

void keychain_remove(std::string_view account) {
    auto store = keychain();
    on_own_thread([&] { store->remove(account); });
}

Result<void> save_to_keychain(std::string_view account, std::string_view secret) {
    return keychain_write(account, secret);
}

// Null brings back the system keychain, so the pointer is never empty.
void set_keychain_store(std::shared_ptr<KeychainStore> store) {
    std::lock_guard guard(stores().keychain_lock);
    stores().keychain = store ? std::move(store) : std::make_shared<SystemKeychain>();
}

// Without `refused` the first password found is returned unasked. With it, the server has turned
// that password down, so both lookups are passed over and the user is asked, with `again` set. No
// value comes back when the user gives no text.
std::optional<std::string> password_for(const ServerPath& server, const std::optional<std::string>& refused) {
    const std::string account = account_text(server);
    bool again = false;
    if (!refused) {
        if (auto hit = cached_password(account)) return hit;
        if (auto stored = keychain_read(account)) return stored;
    } else {
        forget_cached_password(account);
        // Removed only if it is the very password refused; a different one, perhaps saved since,
        // stays.
        if (auto stored = keychain_read(account); stored && *stored == *refused) keychain_remove(account);
        again = true;
    }
    const RemoteAnswer answer = ask_user(RemoteQuestion{RemoteQuestion::Password{server.root_text(), again}});
    const auto* text = std::get_if<RemoteAnswer::Text>(&answer.value);
    if (!text) return std::nullopt;
    // A failed save isn't reported: the password still serves from the cache.
    if (text->remember) (void)save_to_keychain(account, text->value);
    remember_password(account, text->value);
    return text->value;
}

// An address that can't be parsed is ignored. Only the keychain entry is removed.
void forget_saved_password(std::string_view address) {
    const auto path = parse_server_url(address);
    if (!path) return;
    const auto server = parse_server_path(*path);
    if (!server) return;
    keychain_remove(account_text(*server));
}

// Reads the whole file and picks the decoder by its content. The failure's flag says whether a
// passphrase is what's missing: false for a file that can't be read, isn't valid UTF-8 or isn't a
// key, true for a locked one.
std::expected<PrivateKey, KeyFileFailure> read_key_file(const std::string& path,
                                                        const std::optional<std::string>& passphrase) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(KeyFileFailure{false});
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(KeyFileFailure{false});
    const std::string body = text.str();
    if (!is_valid_utf8(body)) return std::unexpected(KeyFileFailure{false});
    if (is_ppk_text(body)) return decode_ppk(body, passphrase);
    // libssh has no "locked" result: a key that needs a passphrase calls
    // the callback, which notes it and gives up.
    bool asked = false;
    auto note = [](const char*, char*, size_t, int, int, void* flag) -> int {
        *static_cast<bool*>(flag) = true;
        // Gives up at once instead of supplying a passphrase; `flag` points at the caller's bool.
        return SSH_ERROR;
    };
    ssh_key key = nullptr;
    // The callback is passed only without a passphrase, so `asked` stays false when one was given.
    // The + turns the lambda into a plain function pointer.
    const int rc = ssh_pki_import_privkey_base64(body.c_str(), passphrase ? passphrase->c_str() : nullptr,
                                                 passphrase ? nullptr : +note, &asked, &key);
    // The deleter ties ssh_key_free to the handle's lifetime.
    if (rc == SSH_OK && key) return PrivateKey(key, [](ssh_key_struct* k) { ssh_key_free(k); });
    if (key) ssh_key_free(key);
    if (passphrase) {
        // A wrong passphrase and a file that isn't a key fail alike; the key
        // is locked when it can't be read without one either.
        bool needs = false;
        ssh_key probe = nullptr;
        // Tries again without the passphrase: if that fails and the callback ran, the file is a
        // locked key and the passphrase was wrong.
        const int plain = ssh_pki_import_privkey_base64(body.c_str(), nullptr, +note, &needs, &probe);
        if (probe) ssh_key_free(probe);
        return std::unexpected(KeyFileFailure{plain != SSH_OK && needs});
    }
    return std::unexpected(KeyFileFailure{asked});
}

// Tries the file without a passphrase first, so an unlocked key never leads to a question; a
// failure other than a lock ends here, as no passphrase would help.
std::optional<PrivateKey> key_passphrase_for(const std::string& path) {
    auto first = read_key_file(path, std::nullopt);
    if (first) return *first;
    if (!first.error().locked) return std::nullopt;
    const std::string key_text = "ssh-key:" + path;
    if (auto cached = cached_password(key_text)) {
        if (auto key = read_key_file(path, *cached)) return *key;
    }
    if (auto stored = keychain_read(key_text)) {
        if (auto key = read_key_file(path, *stored)) return *key;
        // The stored passphrase didn't open the key, so it goes, or it would be tried in vain next
        // time.
        keychain_remove(key_text);
    }
    bool again = false;
    // Asks until a passphrase opens the key or the user gives no text. It is remembered only after
    // it has worked, unlike a server password, which password_for can't test.
    for (;;) {
        const RemoteAnswer answer = ask_user(RemoteQuestion{RemoteQuestion::Passphrase{path, again}});
        const auto* text = std::get_if<RemoteAnswer::Text>(&answer.value);
        if (!text) return std::nullopt;
        if (auto key = read_key_file(path, text->value)) {
            remember_password(key_text, text->value);
            if (text->remember) (void)save_to_keychain(key_text, text->value);
            return *key;
        }
        again = true;
    }
}

void set_prompt_handler(std::shared_ptr<PromptHandler> handler) {
    // Declared outside the block so that the old handler is let go after the lock is released; its
    // destructor may then use these functions.
    std::shared_ptr<PromptHandler> old;
    {
        std::lock_guard guard(stores().handler_lock);
        old = std::exchange(stores().handler, std::move(handler));
    }
}

namespace {
thread_local bool t_declined = false;
}  // namespace

// Keeps the earlier value, so an inner scope's end doesn't allow questions again while an outer
// one lives.
QuestionsDeclined::QuestionsDeclined() : previous_(t_declined) { t_declined = true; }
QuestionsDeclined::~QuestionsDeclined() { t_declined = previous_; }
bool questions_declined() { return t_declined; }

// Threads that decline are answered before the lock and never queue behind another's open
// question. The handler runs with ask_lock held, so it must not call ask_user itself.
RemoteAnswer ask_user(const RemoteQuestion& question) {
    if (t_declined) return RemoteAnswer::cancel();
    std::lock_guard one_at_a_time(stores().ask_lock);
    std::shared_ptr<PromptHandler> handler;
    {
        std::lock_guard guard(stores().handler_lock);
        // A copy keeps the handler alive through the question, even if set_prompt_handler replaces
        // it meanwhile.
        handler = stores().handler;
    }
    if (!handler || !*handler) return RemoteAnswer::cancel();
    return (*handler)(question);
}

}  // namespace quill
