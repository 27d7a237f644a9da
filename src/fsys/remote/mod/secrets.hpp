#pragma once
// Secrets and questions for the remote layer's worker threads: passwords
// and key passphrases from this run's memory, the system keychain or the
// user, and every question carried to the interface one at a time.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

struct ssh_key_struct;

namespace quill {

struct ServerPath;

struct RemoteQuestion {
    struct NewServerKey {
        std::string server, key_type, fingerprint;
    };
    struct ChangedServerKey {
        std::string server, key_type, fingerprint, recorded_at;  // "{file}, line {n}"
    };
    struct Password {
        std::string server;
        bool again = false;  // the previous password was refused
    };
    struct Passphrase {
        std::string key_file;
        bool again = false;  // the previous passphrase didn't unlock the key
    };
    struct Unencrypted {
        std::string server;
    };
    struct EditConflict {
        std::string server_label, file_name;
    };
    std::variant<NewServerKey, ChangedServerKey, Password, Passphrase, Unencrypted, EditConflict> value;
};

struct RemoteAnswer {
    struct Yes {
        bool flag = false;
    };
    struct Text {
        std::string value;
        bool remember = false;
    };
    struct Cancel {};
    std::variant<Cancel, Yes, Text> value;

    static RemoteAnswer cancel() { return {}; }
    bool is_yes() const { return std::holds_alternative<Yes>(value); }
};

// Called on the asking worker thread; may block as long as the user takes.
using PromptHandler = std::function<RemoteAnswer(const RemoteQuestion&)>;

// "{scheme}://{user}@{host}:{port}", the port always written.
std::string account_text(const ServerPath& server);

// This run's secrets: account texts, "ssh-key:{path}" and the other
// remembered answers. Never written anywhere.
std::optional<std::string> cached_password(std::string_view key);
void remember_password(std::string_view key, std::string_view secret);
void forget_cached_password(std::string_view key);

// The keychain, each call on a short-lived thread of its own while the
// caller waits.
std::optional<std::string> keychain_read(std::string_view account);
Result<void> keychain_write(std::string_view account, std::string_view secret);
void keychain_remove(std::string_view account);
// keychain_write with the user's text: "The system keychain didn't take it: {}".
Result<void> save_to_keychain(std::string_view account, std::string_view secret);

// The keychain the calls above reach; the system's unless replaced (tests).
class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    virtual std::optional<std::string> read(std::string_view account) = 0;
    virtual Result<void> write(std::string_view account, std::string_view secret) = 0;
    virtual void remove(std::string_view account) = 0;
};
void set_keychain_store(std::shared_ptr<KeychainStore> store);

// The server's password: from memory, the keychain, else the user (none
// when cancelled). With the password the server just refused, that one is
// forgotten (and deleted from the keychain when it is the stored one) and
// the question says so.
std::optional<std::string> password_for(const ServerPath& server, const std::optional<std::string>& refused);

// Deletes the keychain's password of a typed server address (this run's
// copy stays until the server refuses it). Other text does nothing.
void forget_saved_password(std::string_view address);

// A decoded private key.
using PrivateKey = std::shared_ptr<ssh_key_struct>;
struct KeyFileFailure {
    bool locked = false;  // the key needs a passphrase (or this one didn't fit)
};
// Reads and decodes a private key file, with a passphrase when given.
std::expected<PrivateKey, KeyFileFailure> read_key_file(const std::string& path,
                                                        const std::optional<std::string>& passphrase);
// The key of a key file, unlocked with a remembered, stored or asked
// passphrase; none when it can't be read or the user cancels.
std::optional<PrivateKey> key_passphrase_for(const std::string& path);

// While one lives, questions asked on its thread are declined at once
// without reaching the user: background work the user didn't ask for (the
// path box's completions) never opens a dialog that takes the keys.
class QuestionsDeclined {
public:
    QuestionsDeclined();
    ~QuestionsDeclined();
    QuestionsDeclined(const QuestionsDeclined&) = delete;
    QuestionsDeclined& operator=(const QuestionsDeclined&) = delete;

private:
    bool previous_;
};
// Whether questions on this thread are declined.
bool questions_declined();

// Installs the interface's handler (an earlier one is dropped).
void set_prompt_handler(std::shared_ptr<PromptHandler> handler);
// Puts one question to the user, one at a time in the whole process;
// Cancel at once while no handler is installed or questions are declined
// on this thread.
RemoteAnswer ask_user(const RemoteQuestion& question);

}  // namespace quill
