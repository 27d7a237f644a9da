#include "platform/mount_paths.hpp"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/path.hpp"

namespace quill::platform {

namespace {

// True when `path` is `dir` or lies below it.
bool lies_in(std::string_view path, std::string_view dir) {
    // The root needs its own case: the test below looks for a slash after `dir`, and in "/home"
    // the character after "/" is "h".
    if (dir == "/") return !path.empty() && path.front() == '/';
    if (path.substr(0, dir.size()) != dir) return false;
    // The next character must be a slash, so "/mnt/ab" doesn't count as lying in "/mnt/a".
    return path.size() == dir.size() || path[dir.size()] == '/';
}

// The address of the part `rest` of a mount below its address `base`; the
// mount itself when `rest` is empty or "/".
std::string beneath(std::string_view base, std::string_view rest) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    base = without_trailing_slash(base);
    return rest.empty() ? std::string(base) : join(base, rest);
}

// The value of `key=` in a GVfs mount name "smb-share:server=S,share=SH".
std::optional<std::string> gvfs_field(std::string_view name, std::string_view key) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view fields = name.substr(colon + 1);
    while (!fields.empty()) {
        const std::size_t comma = fields.find(',');
        const std::string_view f = fields.substr(0, comma);
        // The "=" right after the key keeps "share" from matching a longer field name that merely
        // begins with it.
        if (f.size() > key.size() && f.substr(0, key.size()) == key && f[key.size()] == '=')
            return std::string(f.substr(key.size() + 1));
        if (comma == std::string_view::npos) break;
        fields.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

std::optional<std::string> gvfs_address(std::string_view path) {
    const std::size_t at = path.find("/gvfs/smb-share:");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the six characters of "/gvfs/", so `rest` begins with "smb-share:" and runs on into
    // the path below the share.
    std::string_view rest = path.substr(at + 6);
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    const auto server = gvfs_field(name, "server");
    const auto share = gvfs_field(name, "share");
    if (!server || !share || server->empty() || share->empty()) return std::nullopt;
    return beneath("smb://" + *server + "/" + *share, slash == std::string_view::npos ? "" : rest.substr(slash));
}

}  // namespace

std::optional<std::string> network_path_in(std::string_view path, const std::vector<MountEntry>& mounts) {
    if (auto g = gvfs_address(path)) return g;
    const MountEntry* best = nullptr;
    // The longest mount point wins, as the innermost mount holds the file. On equal length the
    // later entry wins, because a later mount on the same folder covers the earlier one.
    for (const MountEntry& m : mounts)
        if (lies_in(path, m.mount_point) && (!best || m.mount_point.size() >= best->mount_point.size())) best = &m;
    if (!best) return std::nullopt;
    std::string_view rest = path.substr(best->mount_point == "/" ? 0 : best->mount_point.size());
    const std::string& type = best->fs_type;
    const std::string& src = best->source;
    if (type == "cifs" || type == "smb3" || type == "smbfs") {
        // The source must be "//" and at least one more character, since only "smb:" is put before
        // it.
        if (src.size() < 3 || src.substr(0, 2) != "//") return std::nullopt;
        return beneath("smb:" + src, rest);
    }
    if (type == "nfs" || type == "nfs4") {
        const std::size_t colon = src.find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        std::string exp = src.substr(colon + 1);
        if (exp.empty() || exp.front() != '/') exp.insert(exp.begin(), '/');
        return beneath("nfs://" + src.substr(0, colon) + exp, rest);
    }
    return std::nullopt;
}

std::optional<std::string> network_path(std::string_view path) {
    static std::mutex lock;
    static std::vector<MountEntry> mounts;
    static std::chrono::steady_clock::time_point read_at{};
    std::lock_guard guard(lock);
    const auto now = std::chrono::steady_clock::now();
    // The mount table is read on the first call and again once the copy is over a second old, so a
    // run of lookups doesn't parse it each time. A fresh mount or unmount can therefore go
    // unnoticed for up to a second. The lock covers the lookup too, as another thread could
    // replace the list meanwhile.
    if (read_at == std::chrono::steady_clock::time_point{} || now - read_at > std::chrono::seconds(1)) {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        if (in) text << in.rdbuf();
        mounts = parse_mountinfo(text.str());
        read_at = now;
    }
    return network_path_in(path, mounts);
}

}  // namespace quill::platform
