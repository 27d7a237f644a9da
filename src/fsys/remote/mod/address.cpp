/*
 * Turns typed addresses and stored path strings into ServerPath values and back into one canonical
 * text, so that the same server and folder come out spelled the same way. Typed text passes
 * through parse_server_url, which decodes it, reads the authority with parse_authority and writes
 * the result with to_path. Stored paths pass through parse_server_path, which splits them into
 * components and uses the same parse_authority without remembering a password. The query functions
 * further down start from parse_server_path and treat its empty result as "a local path". No state
 * is kept here except passwords handed to remember_password.
 */
#include "fsys/remote/mod/address.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/secrets.hpp"

namespace quill {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path with "/" and "\" both separators and runs of
// them counting as one. A leading separator makes a root component "/".
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    if (!path.empty() && is_separator(path[0])) {
        // The root becomes a part of its own so that "/sftp:/host" and "sftp:/host" stay distinct:
        // parse_server_path refuses the first because "/" is not an ordinary name.
        parts.push_back("/");
        while (i < path.size() && is_separator(path[i])) ++i;
    }
    while (i < path.size()) {
        std::size_t start = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        parts.push_back(path.substr(start, i - start));
        while (i < path.size() && is_separator(path[i])) ++i;
    }
    return parts;
}

bool ordinary_name(std::string_view part) { return part != "/" && part != "." && part != ".."; }

// One or more decimal digits, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    // The limit given to parse_decimal is what keeps the narrowing cast from losing bits.
    return parse_decimal(text, 65535).transform([](std::uint64_t v) { return static_cast<std::uint16_t>(v); });
}

// Control characters would reach known-hosts lines, the ssh client's
// arguments and protocol command lines.
bool has_control(std::string_view text) {
    for (char c : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass
        // the test below 0x20; the unsigned copy keeps such names from being refused.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

}  // namespace

std::string_view scheme_word(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Sftp: return "sftp";
        case RemoteKind::Ftp: return "ftp";
        case RemoteKind::Ftps: return "ftps";
        case RemoteKind::Dav: return "dav";
        case RemoteKind::Davs: return "davs";
    }
    return "sftp";
}

std::uint16_t default_port(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Sftp: return 22;
        case RemoteKind::Ftp: return 21;
        case RemoteKind::Ftps: return 21;
        case RemoteKind::Dav: return 80;
        case RemoteKind::Davs: return 443;
    }
    return 22;
}

std::string_view label(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Sftp: return "SFTP (SSH)";
        case RemoteKind::Ftp: return "FTP (not encrypted)";
        case RemoteKind::Ftps: return "FTPS (FTP over TLS)";
        case RemoteKind::Dav: return "WebDAV (http, not encrypted)";
        case RemoteKind::Davs: return "WebDAV (https)";
    }
    return "SFTP (SSH)";
}

bool is_encrypted(RemoteKind kind) { return kind != RemoteKind::Ftp && kind != RemoteKind::Dav; }

std::optional<RemoteKind> scheme_kind(std::string_view word) {
    const std::string w = lower(word);
    if (w == "sftp" || w == "ssh" || w == "scp") return RemoteKind::Sftp;
    if (w == "ftp") return RemoteKind::Ftp;
    if (w == "ftps" || w == "ftpes") return RemoteKind::Ftps;
    if (w == "dav" || w == "http" || w == "webdav") return RemoteKind::Dav;
    if (w == "davs" || w == "https" || w == "webdavs") return RemoteKind::Davs;
    return std::nullopt;
}

std::string ServerPath::root_text() const {
    std::string out(scheme_word(kind));
    out += "://";
    if (!user.empty()) {
        out += user;
        out += '@';
    }
    out += host;
    if (port != default_port(kind)) {
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

// Trailing slashes go first, so "/" shrinks to nothing and gets its one slash back, "/Shots/"
// becomes "/Shots", and "Shots" gains the leading slash.
std::string ServerPath::to_path(std::string_view server_path) const {
    while (!server_path.empty() && server_path.back() == '/') server_path.remove_suffix(1);
    std::string out = root_text();
    if (server_path.empty() || server_path.front() != '/') out += '/';
    out += server_path;
    return out;
}

bool ServerPath::same_server(const ServerPath& other) const {
    return user == other.user && host == other.host && port == other.port && kind == other.kind;
}

std::string default_user_name() {
    for (const char* var : {"USER", "USERNAME"}) {
        const char* value = std::getenv(var);
        if (value && is_valid_utf8(value)) return value;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, so a fixed size stands in for it.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // pw_name points into the local buffer; returning it builds the string before that buffer is
    // destroyed. A user without an entry gives success with a null `found`, hence the separate
    // test.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        is_valid_utf8(found->pw_name))
        return found->pw_name;
    return {};
}

std::optional<ServerPath> parse_authority(RemoteKind kind, std::string_view text, bool remember) {
    ServerPath server;
    server.kind = kind;
    std::string_view host_port = text;
    std::optional<std::string> password;
    // The last "@" divides user from host, so a password may hold one itself: "bob:a@b@host" gives
    // user "bob", password "a@b" and host "host".
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = text.substr(0, at);
        host_port = text.substr(at + 1);
        if (host_port.empty()) return std::nullopt;
        // The first colon ends the user name, and later ones belong to the password. Only the
        // password is percent-decoded; the user name is kept as written.
        const std::size_t colon = user.find(':');
        server.user = std::string(user.substr(0, colon));
        if (colon != std::string_view::npos) password = percent_decode_text(user.substr(colon + 1));
    } else if (kind == RemoteKind::Sftp) {
        server.user = default_user_name();
    }

    std::string_view host;
    std::optional<std::uint16_t> port = default_port(kind);
    if (host_port.starts_with("[")) {
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay part of the host, which lets root_text append ":port" to an IPv6
        // literal and have it read back the same way.
        host = host_port.substr(0, close + 1);
        const std::string_view after = host_port.substr(close + 1);
        if (after.starts_with(":")) {
            port = parse_port(after.substr(1));
            if (!port) return std::nullopt;
        }
    } else {
        const std::size_t colon = host_port.rfind(':');
        // More than one colon without brackets is taken as a bare IPv6 literal, so "fe80::1" is
        // all host and keeps the default port, while "host:2222" is split at its colon.
        if (colon == std::string_view::npos || host_port.substr(0, colon).find(':') != std::string_view::npos) {
            host = host_port;
        } else {
            host = host_port.substr(0, colon);
            port = parse_port(host_port.substr(colon + 1));
            if (!port) return std::nullopt;
        }
    }
    if (host.empty() || host.find_first_of(" /\\") != std::string_view::npos || has_control(host) ||
        has_control(server.user))
        return std::nullopt;
    server.host = lower(host);
    server.port = *port;
    // Runs only after every check has passed, so a refused authority leaves no password behind.
    // The port is written out even when it is the default, unlike in root_text, so a lookup must
    // build its key with the port too.
    if (remember && password && !password->empty())
        remember_password(fmt::format("{}://{}@{}:{}", scheme_word(kind), server.user, server.host, server.port),
                          *password);
    return server;
}

std::optional<ServerPath> parse_server_path(std::string_view path) {
    const std::vector<std::string_view> parts = path_components(path);
    if (parts.size() < 2) return std::nullopt;
    const std::string_view first = parts[0];
    if (!ordinary_name(first) || !is_valid_utf8(first) || !first.ends_with(':')) return std::nullopt;
    const std::optional<RemoteKind> kind = scheme_kind(first.substr(0, first.size() - 1));
    if (!kind) return std::nullopt;
    if (!ordinary_name(parts[1]) || !is_valid_utf8(parts[1])) return std::nullopt;
    std::optional<ServerPath> server = parse_authority(*kind, parts[1], false);
    if (!server) return std::nullopt;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        // "." and ".." are skipped rather than resolved: "/a/../b" on a server reads as "/a/b".
        if (!ordinary_name(parts[i])) continue;
        server->path += '/';
        server->path += utf8_lossy(parts[i]);
    }
    if (server->path.empty()) server->path.push_back('/');
    return server;
}

std::optional<std::string> parse_server_url(std::string_view typed) {
    const std::string text = std::string(trim_unicode(typed));
    const std::size_t sep = text.find("://");
    if (sep == std::string::npos) return std::nullopt;
    const std::optional<RemoteKind> kind = scheme_kind(std::string_view(text).substr(0, sep));
    if (!kind) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(sep + 3);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view server_path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // The path is checked before the authority is read, so that a refused
    // address remembers no password either.
    const std::string decoded = percent_decode_text(server_path);
    // The explicit length 3 is needed because a view made from the plain literal would end at its
    // leading NUL and search for nothing.
    if (decoded.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
    const std::optional<ServerPath> server = parse_authority(*kind, authority, true);
    if (!server) return std::nullopt;
    return server->to_path(decoded);
}

std::optional<std::string> server_path_text(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return std::nullopt;
    // The parsed path begins with "/", so the two texts join without a separator.
    return server->root_text() + server->path;
}

std::string path_display(std::string_view path) {
    if (auto text = server_path_text(path)) return *text;
    return utf8_lossy(path);
}

std::optional<std::string> server_root_of(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return std::nullopt;
    return server->root_text();
}

bool is_server_path(std::string_view path) { return parse_server_path(path).has_value(); }

std::optional<std::string> server_parent(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server || server->path == "/") return std::nullopt;
    // The root was turned away above, so a folder directly under it climbs to "/" and the next
    // call gives none.
    return server->to_path(parent(server->path));
}

std::optional<std::string> parent_folder(std::string_view path) {
    // A server path must not fall through to the local rule, which would climb past the host into
    // the scheme word.
    if (is_server_path(path)) return server_parent(path);
    const std::string_view folder = parent(path);
    if (folder.empty()) return std::nullopt;
    return std::string(folder);
}

bool paths_equal(std::string_view a, std::string_view b) {
    auto sa = parse_server_path(a), sb = parse_server_path(b);
    // Once either side is a server path the filesystem comparison is skipped, so a mixed pair is
    // unequal even if the texts look alike.
    if (sa || sb) return sa && sb && *sa == *sb;
    namespace fs = std::filesystem;
    // Appending an empty component gives both sides a trailing separator, so "/a/b" and "/a/b/"
    // compare equal. Nothing is looked up on disk, so symbolic links are not followed.
    return fs::path(std::string(a)).lexically_normal() / "" == fs::path(std::string(b)).lexically_normal() / "";
}

ServerFeatures server_features(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return {};
    switch (server->kind) {
        case RemoteKind::Sftp: return {true, true};
        case RemoteKind::Ftp:
        case RemoteKind::Ftps: return {true, false};
        default: return {};
    }
}

std::string server_label(std::string_view path, std::string_view name) {
    std::string text = path_display(path);
    while (!text.empty() && text.back() == '\\') text.pop_back();
    if (name.empty()) return text;
    return fmt::format("{} ({})", name, text);
}

}  // namespace quill
