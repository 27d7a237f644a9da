#include "fsys/remote/walk.hpp"

#include <cstdlib>
#include <mutex>

#include "base/utf8.hpp"

namespace quill {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path with "/" and "\" both separators and runs of
// them counting as one. A leading separator makes a root component "/".
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    if (!path.empty() && is_separator(path[0])) {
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

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// "sftp", "ssh", "scp" → Sftp; "ftp" → Ftp; "ftps", "ftpes" → Ftps;
// "dav", "http", "webdav" → Dav; "davs", "https", "webdavs" → Davs (ASCII case folded).
std::optional<RemoteKind> scheme_kind(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "sftp" || w == "ssh" || w == "scp") return RemoteKind::Sftp;
    if (w == "ftp") return RemoteKind::Ftp;
    if (w == "ftps" || w == "ftpes") return RemoteKind::Ftps;
    if (w == "dav" || w == "http" || w == "webdav") return RemoteKind::Dav;
    if (w == "davs" || w == "https" || w == "webdavs") return RemoteKind::Davs;
    return std::nullopt;
}

std::string_view remote_scheme(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Sftp: return "sftp";
        case RemoteKind::Ftp: return "ftp";
        case RemoteKind::Ftps: return "ftps";
        case RemoteKind::Dav: return "dav";
        case RemoteKind::Davs: return "davs";
    }
    return "sftp";
}

std::uint16_t remote_default_port(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Sftp: return 22;
        case RemoteKind::Ftp: return 21;
        case RemoteKind::Ftps: return 21;
        case RemoteKind::Dav: return 80;
        case RemoteKind::Davs: return 443;
    }
    return 22;
}

// USER, else USERNAME, else "".
std::string default_user_name() {
    for (const char* var : {"USER", "USERNAME"}) {
        const char* value = std::getenv(var);
        if (value && is_valid_utf8(value)) return value;
    }
    return {};
}

// Not empty, not "." or "..", and neither "/" nor NUL in it.
bool usable_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// User, host and port of an address. A password written in the authority is
// not kept here: it never becomes part of a path.
std::optional<ServerPath> parse_authority(RemoteKind kind, std::string_view text) {
    ServerPath server;
    server.kind = kind;
    std::string_view host_port = text;
    std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user = text.substr(0, at);
        host_port = text.substr(at + 1);
        if (host_port.empty()) return std::nullopt;
        std::size_t colon = user.find(':');
        server.user = std::string(user.substr(0, colon));
    } else if (kind == RemoteKind::Sftp) {
        server.user = default_user_name();
    }

    std::string_view host;
    std::optional<std::uint16_t> port = remote_default_port(kind);
    if (host_port.starts_with("[")) {
        std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host_port.substr(0, close + 1);
        std::string_view after = host_port.substr(close + 1);
        if (after.starts_with(":")) {
            port = parse_port(after.substr(1));
            if (!port) return std::nullopt;
        }
    } else {
        std::size_t colon = host_port.rfind(':');
        if (colon == std::string_view::npos || host_port.substr(0, colon).find(':') != std::string_view::npos) {
            host = host_port;
        } else {
            host = host_port.substr(0, colon);
            port = parse_port(host_port.substr(colon + 1));
            if (!port) return std::nullopt;
        }
    }
    if (host.empty() || host.find_first_of(" /\\") != std::string_view::npos) return std::nullopt;
    server.host = ascii_lower(host);
    server.port = *port;
    return server;
}

class NotConnected final : public RemoteWalker {
public:
    RemoteResult<RemoteMeta> remote_stat(const std::string&) override { return failure(); }
    RemoteResult<std::vector<RemoteEntry>> walk_server_tree(const std::string&, const std::atomic<bool>&,
                                                            const WalkVisitor&) override {
        return failure();
    }

private:
    static std::unexpected<RemoteError> failure() {
        return std::unexpected(RemoteError{RemoteErrorKind::Other, "not connected"});
    }
};

std::mutex g_walker_lock;
std::shared_ptr<RemoteWalker> g_walker;

}  // namespace

std::string ServerPath::root_text() const {
    std::string out(remote_scheme(kind));
    out += "://";
    if (!user.empty()) {
        out += user;
        out += '@';
    }
    out += host;
    if (port != remote_default_port(kind)) {
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

std::optional<ServerPath> parse_server_path(std::string_view path) {
    std::vector<std::string_view> parts = path_components(path);
    if (parts.size() < 2) return std::nullopt;
    std::string_view first = parts[0];
    if (!ordinary_name(first) || !is_valid_utf8(first) || !first.ends_with(':')) return std::nullopt;
    std::optional<RemoteKind> kind = scheme_kind(first.substr(0, first.size() - 1));
    if (!kind) return std::nullopt;
    if (!ordinary_name(parts[1]) || !is_valid_utf8(parts[1])) return std::nullopt;
    std::optional<ServerPath> server = parse_authority(*kind, parts[1]);
    if (!server) return std::nullopt;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (!ordinary_name(parts[i])) continue;
        server->path += '/';
        server->path += utf8_lossy(parts[i]);
    }
    if (server->path.empty()) server->path.push_back('/');
    return server;
}

std::string remote_join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

RemoteResult<std::vector<RemoteEntry>> walk_listed_tree(const FolderLister& list, const std::string& server_folder,
                                                        const std::atomic<bool>& stop, const WalkVisitor& visit) {
    std::vector<RemoteEntry> met;
    std::vector<std::string> stack{std::string()};
    while (!stack.empty()) {
        std::string relative = std::move(stack.back());
        stack.pop_back();
        if (stop.load(std::memory_order_relaxed))
            return std::unexpected(RemoteError{RemoteErrorKind::Interrupted, "stopped"});
        auto listed = list(relative.empty() ? server_folder : remote_join(server_folder, relative));
        if (!listed) {
            if (relative.empty()) return std::unexpected(std::move(listed.error()));
            continue;  // a deeper folder that can't be listed is left out
        }
        std::vector<RemoteEntry> kept;
        kept.reserve(listed->size());
        for (RemoteEntry& e : *listed) {
            if (usable_entry_name(e.name)) kept.push_back(std::move(e));
        }
        if (visit) visit(relative, kept);
        for (RemoteEntry& e : kept) {
            std::string name = relative.empty() ? std::move(e.name) : relative + "/" + e.name;
            if (e.meta.is_dir && !e.meta.is_link) stack.push_back(name);
            e.name = std::move(name);
            met.push_back(std::move(e));
        }
    }
    return met;
}

std::shared_ptr<RemoteWalker> remote_walker() {
    std::lock_guard guard(g_walker_lock);
    if (!g_walker) g_walker = std::make_shared<NotConnected>();
    return g_walker;
}

void set_remote_walker(std::shared_ptr<RemoteWalker> walker) {
    std::lock_guard guard(g_walker_lock);
    g_walker = std::move(walker);
}

}  // namespace quill
