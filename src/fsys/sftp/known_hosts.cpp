/*
 * Decides whether an SSH server's key is accepted, and records keys the user accepts for good.
 * check_host_key drives the rest: it looks the key up in the user's known_hosts and then in the
 * program's own, where a match accepts the key and a changed or revoked one is refused. A key that
 * neither file settles goes to the cached answers and at last to a question for the user. Texts,
 * hashes and keys allocated by libssh are copied or compared and then released here, so callers
 * get plain strings and keep ownership of the key they pass in.
 */
#include "fsys/sftp/known_hosts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "platform/folders.hpp"
#include "settings/datafolder.hpp"

namespace quill {
namespace {

// The OpenSSH text of a public key ("ssh-ed25519 AAAA…"), or "".
std::string public_text(ssh_key key) {
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || !b64) return {};
    std::string text = key_type_name(key) + " " + b64;
    ssh_string_free_char(b64);
    return text;
}

// Takes the first field off `s` and leaves `s` at the blank behind it, which the next call trims
// away. With "* ssh-ed25519 AAAA" the calls return "*", "ssh-ed25519", "AAAA" and from then on an
// empty field, so a line that is too short shows up as empty fields.
std::string_view next_field(std::string_view& s) {
    s = trim_back(trim_front(s, " \t"), " \t\r");
    const auto end = s.find_first_of(" \t");
    std::string_view field = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    return field;
}

// Whether "@revoked hosts type base64" holds this very key (any host).
bool revokes(std::string_view line, ssh_key key) {
    (void)next_field(line);  // the marker
    (void)next_field(line);  // the hosts
    // Copied into strings because libssh expects zero-terminated text, which a view into the line
    // doesn't give.
    const std::string type(next_field(line));
    const std::string b64(next_field(line));
    if (type.empty() || b64.empty()) return false;
    ssh_key listed = nullptr;
    if (ssh_pki_import_pubkey_base64(b64.c_str(), ssh_key_type_from_name(type.c_str()), &listed) != SSH_OK)
        return false;
    const bool same = ssh_key_cmp(listed, key, SSH_KEY_CMP_PUBLIC) == 0;
    ssh_key_free(listed);
    return same;
}

}  // namespace

// libssh returns null for a key type it has no name for; building a string from null would be
// undefined, so that becomes "".
std::string key_type_name(ssh_key key) {
    const char* name = ssh_key_type_to_char(ssh_key_type(key));
    return name ? name : "";
}

std::string key_fingerprint(ssh_key key) {
    // The library allocates both the raw hash and its text form. The hash is released as soon as
    // the text exists, before the null check, so neither way out leaks it.
    unsigned char* hash = nullptr;
    size_t n = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &n) != SSH_OK) return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, n);
    ssh_clean_pubkey_hash(&hash);
    if (!text) return {};
    std::string out = text;
    ssh_string_free_char(text);
    return out;
}

std::string bare_host(const std::string& host) {
    std::string_view h = host;
    while (!h.empty() && h.front() == '[') h.remove_prefix(1);
    while (!h.empty() && h.back() == ']') h.remove_suffix(1);
    return std::string(h);
}

// Port 22 with "example.org" gives "example.org"; port 2222 gives "[example.org]:2222". Lookup and
// append both build the name here, so a line written by the program is found again.
std::string known_hosts_name(const std::string& host_text, std::uint16_t port) {
    return port == 22 ? host_text : fmt::format("[{}]:{}", host_text, port);
}

KnownHostsLookup check_known_hosts_file(const std::string& path, const std::string& host_text,
                                        std::uint16_t port, ssh_key key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string name = known_hosts_name(host_text, port);
    const auto type = ssh_key_type(key);
    std::optional<int> changed;
    bool known = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view body = trim_back(trim_front(line, " \t"), " \t\r");
        if (body.empty() || body.front() == '#') continue;
        if (body.starts_with("@revoked")) {
            if (revokes(body, key)) return {KnownHostsLookup::Kind::Revoked, number};
            continue;
        }
        if (body.front() == '@') continue;  // certificate authorities are not used
        ssh_knownhosts_entry* entry = nullptr;
        // The library does the host matching, including hashed names. For a line about another
        // host `entry` stays null, which the condition below and the free both allow for.
        const int rc = ssh_known_hosts_parse_line(name.c_str(), std::string(body).c_str(), &entry);
        // An entry of another type says nothing about this key: a host listed with an RSA key
        // alone, now presenting an Ed25519 key, ends as NoEntry and not as Changed.
        if (rc == SSH_OK && entry && entry->publickey && ssh_key_type(entry->publickey) == type) {
            if (ssh_key_cmp(entry->publickey, key, SSH_KEY_CMP_PUBLIC) == 0) known = true;
            else if (!changed) changed = number;
        }
        ssh_knownhosts_entry_free(entry);
    }
    // getline also stops on a read error. What was gathered up to there covers part of the file,
    // so it must not be turned into a verdict.
    if (in.bad()) return {KnownHostsLookup::Kind::Failure, 0};
    if (changed) return {KnownHostsLookup::Kind::Changed, *changed};
    if (known) return {KnownHostsLookup::Kind::Known, 0};
    return {};
}

Result<void> known_hosts_line(const std::string& path, const std::string& host_text, std::uint16_t port,
                              ssh_key key) {
    // The unsigned type matters: as signed char, the bytes of a UTF-8 name would be negative and
    // fall under the 0x20 limit.
    for (unsigned char c : host_text)
        if (c <= 0x20 || c == 0x7f)
            return fail("A host name with a space or a control character can't be written to " + path + ".");
    if (host_text.empty()) return fail("An empty host name can't be written to " + path + ".");
    const std::string text = public_text(key);
    if (text.empty()) return fail("The server's key couldn't be written out.");
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent path, and then there is no folder to create or to make
    // private.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    // Opened for reading too, as the last byte is looked at below; O_APPEND puts the new line at
    // the end even if the file has grown since.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("Couldn't open {}: {}", path, std::strerror(errno)));
    std::string out;
    struct stat st{};
    char last = 0;
    if (::fstat(fd, &st) != 0 || st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) != 1 || last != '\n')
        out.push_back('\n');
    out += known_hosts_name(host_text, port) + " " + text + "\n";
    const ssize_t n = ::write(fd, out.data(), out.size());
    // Saved before close(), which may overwrite errno. A short write sets no errno, so that case
    // is reported as EIO.
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (n != static_cast<ssize_t>(out.size()) || !closed)
        return fail(fmt::format("Couldn't write {}: {}", path, std::strerror(n < 0 ? err : EIO)));
    return {};
}

std::optional<std::string> own_known_hosts_path() {
    auto folder = app_data_dir();
    if (!folder) return std::nullopt;
    return (std::filesystem::path(*folder) / "known_hosts").string();
}

std::optional<std::string> user_known_hosts_path() {
    auto home = platform::home_folder();
    if (!home) return std::nullopt;
    return (std::filesystem::path(*home) / ".ssh" / "known_hosts").string();
}

bool check_host_key(const ServerPath& server, ssh_key key, KeyRefusal& refusal) {
    const std::string host_text = bare_host(server.host);
    const std::string type = key_type_name(key);
    const std::string fingerprint = key_fingerprint(key);
    for (const auto& file : {user_known_hosts_path(), own_known_hosts_path()}) {
        if (!file) continue;
        std::error_code ec;
        if (!std::filesystem::exists(*file, ec)) continue;
        const KnownHostsLookup found = check_known_hosts_file(*file, host_text, server.port, key);
        const std::string where = fmt::format("{}, line {}", *file, found.line);
        switch (found.kind) {
        case KnownHostsLookup::Kind::Known: return true;
        case KnownHostsLookup::Kind::Revoked:
            refusal.put(fmt::format("{}'s key is marked as revoked ({}), so Quillaton didn't connect.", server.host,
                                    where));
            return false;
        // The question serves to tell the user; its answer is dropped, so nothing chosen there can
        // accept a changed key.
        case KnownHostsLookup::Kind::Changed:
            (void)ask_user(RemoteQuestion{RemoteQuestion::ChangedServerKey{server.root_text(), type, fingerprint, where}});
            refusal.put(fmt::format(
                "{}'s key has changed since you last connected ({}). This can mean someone is intercepting the "
                "connection, so Quillaton didn't connect. If the server was reinstalled, remove the old key from "
                "that file and try again.",
                server.host, where));
            return false;
        case KnownHostsLookup::Kind::NoEntry:
        case KnownHostsLookup::Kind::Failure: break;
        }
    }
    // The fingerprint is part of the cache key, so an earlier yes covers this one key on this host
    // and port, and a different key is asked about again.
    const std::string cache_key = fmt::format("hostkey:{}:{}:{}", host_text, server.port, fingerprint);
    if (cached_password(cache_key)) return true;
    const RemoteAnswer answer = ask_user(RemoteQuestion{RemoteQuestion::NewServerKey{server.root_text(), type, fingerprint}});
    if (const auto* yes = std::get_if<RemoteAnswer::Yes>(&answer.value)) {
        remember_password(cache_key, "1");
        // The flag asks for the key to be kept on disk. A failed write is ignored: the key stays
        // accepted through the cache entry made above.
        if (yes->flag) {
            if (auto file = own_known_hosts_path()) (void)known_hosts_line(*file, host_text, server.port, key);
        }
        return true;
    }
    refusal.put("Not connected: the server's identity wasn't accepted.");
    return false;
}

}  // namespace quill
