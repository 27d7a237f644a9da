#pragma once
// Server keys: the user's OpenSSH known_hosts (only ever read) and the
// program's own (appended to), the question for a key neither lists, and
// the refusal of a key that changed or was revoked.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "fsys/remote/mod/address.hpp"

struct ssh_key_struct;

namespace quill {

// Where the check leaves the sentence that explains a refusal.
struct KeyRefusal {
    std::mutex lock;
    std::optional<std::string> text;
    void put(std::string sentence) {
        std::lock_guard guard(lock);
        text = std::move(sentence);
    }
    std::optional<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(text, std::nullopt);
    }
};

struct KnownHostsLookup {
    enum class Kind : std::uint8_t { Known, Changed, Revoked, NoEntry, Failure };
    Kind kind = Kind::NoEntry;
    int line = 0;  // Changed, Revoked: the line that decided, from 1
    bool operator==(const KnownHostsLookup&) const = default;
};

// The key's algorithm name ("ssh-ed25519") and its "SHA256:…" fingerprint.
std::string key_type_name(ssh_key_struct* key);
std::string key_fingerprint(ssh_key_struct* key);

// The name a known_hosts file lists the server under: the host for port
// 22, else "[host]:port". The host has its brackets removed.
std::string known_hosts_name(const std::string& host_text, std::uint16_t port);
// The host without leading "[" and trailing "]".
std::string bare_host(const std::string& host);

// One file's verdict on the presented key. A revoked key (an "@revoked"
// line holding it, for any host) is refused ahead of everything else;
// then a same-type entry with other data ("changed", its first line);
// then an entry holding the key ("known"). Blank, comment and damaged
// lines are passed over but counted.
KnownHostsLookup check_known_hosts_file(const std::string& path, const std::string& host_text,
                                        std::uint16_t port, ssh_key_struct* key);

// Appends "host type base64" (or "[host]:port …") to the file, with a line
// feed first unless the file ends in one. A host holding white space or a
// control character is refused: it would add lines of its own.
Result<void> known_hosts_line(const std::string& path, const std::string& host_text, std::uint16_t port,
                              ssh_key_struct* key);

// "known_hosts" in the program folder, or none.
std::optional<std::string> own_known_hosts_path();
// ".ssh/known_hosts" in the user's home folder, or none.
std::optional<std::string> user_known_hosts_path();

// Accept or refuse the server's key; may wait for the user. Before a
// refusal the sentence to show is left in `refusal`.
bool check_host_key(const ServerPath& server, ssh_key_struct* key, KeyRefusal& refusal);

}  // namespace quill
