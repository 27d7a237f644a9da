#pragma once
// Server addresses as ordinary paths. A folder on a server is named by its
// address text ("sftp://bob@host/Shots"), stored and passed like any local
// path; these functions tell such a path from a local one, read typed
// addresses into the one canonical form, and split and climb such paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

enum class RemoteKind : std::uint8_t { Sftp = 0, Ftp = 1, Ftps = 2, Dav = 3, Davs = 4 };

// "sftp", "ftp", "ftps", "dav", "davs": the word root and account texts use.
std::string_view scheme_word(RemoteKind kind);
// 22, 21, 21, 80, 443.
std::uint16_t default_port(RemoteKind kind);
// "SFTP (SSH)", "FTP (not encrypted)", …: what the connection log and the
// kind pickers show.
std::string_view label(RemoteKind kind);
// False exactly for FTP and WebDAV over http: the kinds that send
// everything in the clear.
bool is_encrypted(RemoteKind kind);
// Older spellings of the two above, kept for callers not yet moved over.
inline std::string_view kind_display_name(RemoteKind kind) { return label(kind); }
inline bool unencrypted_kind(RemoteKind kind) { return !is_encrypted(kind); }
// The kind a scheme word names ("ssh", "https", "ftpes", … in any case), or none.
std::optional<RemoteKind> scheme_kind(std::string_view word);

struct ServerPath {
    std::string user;
    std::string host;  // ASCII letters lower-cased; an IPv6 literal keeps its brackets
    std::uint16_t port = 0;
    RemoteKind kind = RemoteKind::Sftp;
    std::string path;  // begins with "/", no trailing "/" except the root itself

    // "{scheme}://{user@}{host}{:port}": the user only when set, the port only when not the default.
    std::string root_text() const;
    // The path form of `server_path` on this server (trailing "/" dropped, "/" added in front).
    std::string to_path(std::string_view server_path) const;
    // User, host, port and kind: the server without its path.
    bool same_server(const ServerPath& other) const;
    bool operator==(const ServerPath&) const = default;
};

// A ServerPath when the path's first component is a known scheme word with
// ":" and the second a readable user, host and port; none for local paths
// (a path beginning with "/" never is one). A password written into a
// stored path is dropped, never remembered.
std::optional<ServerPath> parse_server_path(std::string_view path);

// Typed address text ("SFTP://u:pw@Host:22/a%20b/") to its path form, or
// none. A password typed into it is remembered for this run under the
// account text and appears nowhere in the result. A path that decodes to
// NUL, CR or LF is refused: system calls and line-based protocols would act
// on another path than the one shown.
std::optional<std::string> parse_server_url(std::string_view typed);

// User, host and port of an authority ("user:pw@host:port"). With
// `remember` set, a non-empty password is remembered under
// "{scheme}://{user}@{host}:{port}". Hosts and users holding control
// characters are refused, as are hosts holding a space, "/" or "\".
std::optional<ServerPath> parse_authority(RemoteKind kind, std::string_view text, bool remember);

// USER, else USERNAME, else the account's name in the system's user list.
std::string default_user_name();

// Root text followed by the server path, or none for other paths.
std::optional<std::string> server_path_text(std::string_view path);
// What lists and messages show for a path: the server text for a server
// path, else the path with invalid UTF-8 replaced.
std::string path_display(std::string_view path);
// The root text of the path's server, or none.
std::optional<std::string> server_root_of(std::string_view path);
bool is_server_path(std::string_view path);
// The path form of the folder above, or none (not a server path, or "/").
std::optional<std::string> server_parent(std::string_view path);
// The folder a path lies in, or none for a root or a bare name: a server
// path climbs through server_parent, a local one through base/path's parent.
std::optional<std::string> parent_folder(std::string_view path);
// True when the two paths name the same place: two server paths by their
// parsed server and path, two local ones once lexically normalised ("/a/./b/"
// equals "/a/b", "/a/../b" equals "/b"); a server and a local path never.
bool paths_equal(std::string_view a, std::string_view b);

struct ServerFeatures {
    bool can_change_permissions = false;
    bool ssh_terminal = false;
    bool operator==(const ServerFeatures&) const = default;
};
// SFTP: both; FTP and FTPS: permissions only; WebDAV and local paths: neither.
ServerFeatures server_features(std::string_view path);

// "{name} ({address})", or the address alone when the name is empty.
std::string server_label(std::string_view path, std::string_view name);

}  // namespace quill
