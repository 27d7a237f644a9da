// Network connections on Linux: the network mounts of the mount table, as the
// drive list tells them apart; the GVfs mounts of the runtime folder; the
// network entries of /etc/fstab that are not mounted now; and unmounting
// and mounting them with the system's own programs.
#include "platform/network.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/path.hpp"
#include "platform/drives.hpp"

// Builds one list of connections from three sources and turns a chosen path into the command that
// unmounts or mounts it. The functions ending in _in, with gvfs_remote and disconnect_command,
// work on text and names handed to them, while list_network_connections reads the files and the
// folder and merges the results. The merge goes from live mounts to GVfs folders to fstab entries,
// and add_once lets the first entry for a path stand, so this order decides which description
// wins. Disconnecting and mounting both go through run_and_wait, whose error text ends the message
// the caller gets.
extern char** environ;

namespace quill::platform {

namespace {

// The path alone is the key: a second entry for it is dropped even when its remote name or
// remembered flag differs.
void add_once(std::vector<NetConnection>& out, const std::string& path, const std::string& remote_name,
              bool remembered = false) {
    const bool listed = std::any_of(out.begin(), out.end(), [&](const NetConnection& c) { return c.path == path; });
    if (!listed) out.push_back(NetConnection{path, remote_name, remembered});
}

// An unreadable file gives the same empty text as an empty one, so callers can't tell the two
// apart.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An unset or relative value gives no folder, and the callers then leave GVfs out instead of
// looking below the working directory.
std::optional<std::string> default_gvfs_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    return std::string(runtime) + "/gvfs";
}

// The value of "key=value" in a comma-separated GVfs name part.
std::string gvfs_field(std::string_view fields, std::string_view key) {
    std::size_t pos = 0;
    while (pos <= fields.size()) {
        std::size_t end = fields.find(',', pos);
        if (end == std::string_view::npos) end = fields.size();
        const std::string_view item = fields.substr(pos, end - pos);
        // For key "share" in "server=nas,share=docs" the first item fails the prefix test, pos
        // moves to 11, and the second item gives "docs". The test for '=' right after the key
        // keeps "user" from matching "username=x". An item "user=" gives an empty string, just as
        // a missing key does.
        if (item.size() > key.size() && item.substr(0, key.size()) == key && item[key.size()] == '=')
            return std::string(item.substr(key.size() + 1));
        pos = end + 1;
    }
    return {};
}

// fstab's octal escapes ("\040" for a space) undone.
std::string fstab_unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // "\040" gives 0*64 + 4*8 + 0 = 32, a space. The output is not scanned again, so
                // "\134040" becomes a backslash followed by the plain text 040.
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Judges fstab entries; for mounted file systems drive_mounts decides what is remote. The match is
// exact, so a type with a "fuse." prefix needs its own entry beside the bare name.
bool is_network_type(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs",
                                                  "davfs", "fuse.davfs", "9p", "ceph", "glusterfs", "fuse.rclone"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

}  // namespace

std::vector<NetConnection> network_connections_in(std::string_view mountinfo) {
    const std::vector<MountEntry> entries = parse_mountinfo(mountinfo);
    std::vector<NetConnection> out;
    for (const DriveMount& mount : drive_mounts(entries))
        if (mount.is_remote) add_once(out, mount.mount_point, mount.source);
    // Shares of a virtual machine's host (9p) are no drives but reach
    // another computer's files all the same.
    for (const MountEntry& entry : entries)
        if (entry.fs_type == "9p") add_once(out, entry.mount_point, entry.source);
    return out;
}

std::string gvfs_remote(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view kind = name.substr(0, colon);
    const std::string_view fields = name.substr(colon + 1);
    const std::string server = gvfs_field(fields, "server");
    const std::string host = gvfs_field(fields, "host");
    const std::string user = gvfs_field(fields, "user");
    const std::string port = gvfs_field(fields, "port");
    // The separators are part of these two pieces, so a missing user or port leaves no stray "@"
    // or ":" in the address.
    const std::string at = user.empty() ? "" : user + "@";
    const std::string colon_port = port.empty() ? "" : ":" + port;
    if (kind == "smb-share" && !server.empty()) {
        const std::string share = gvfs_field(fields, "share");
        // A share on another port than 445 is only that share with its port.
        return share.empty() ? "smb://" + server + colon_port : "smb://" + at + server + colon_port + "/" + share;
    }
    if (kind == "smb-server" && !server.empty()) return "smb://" + server + colon_port;
    if ((kind == "sftp" || kind == "ftp" || kind == "ftps" || kind == "nfs" || kind == "afp-volume") && !host.empty())
        return std::string(kind) + "://" + at + host + colon_port;
    if ((kind == "dav" || kind == "davs") && !host.empty()) {
        const std::string scheme = kind == "davs" || gvfs_field(fields, "ssl") == "true" ? "davs" : "dav";
        return scheme + "://" + at + host + colon_port;
    }
    // An empty result makes gvfs_connections_in show the folder's own name instead.
    return {};
}

std::vector<NetConnection> gvfs_connections_in(const std::string& gvfs_folder, const std::vector<std::string>& names) {
    // Directory listings come in no fixed order; sorting keeps the list steady from one call to
    // the next.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<NetConnection> out;
    for (const std::string& name : sorted) {
        if (name.empty() || name == "." || name == "..") continue;
        const std::string remote = gvfs_remote(name);
        add_once(out, gvfs_folder + "/" + name, remote.empty() ? name : remote);
    }
    return out;
}

// The line "nas:/data /mnt/my\040data nfs defaults 0 0" gives the path "/mnt/my data" with the
// remote name "nas:/data", marked as remembered, unless that path is among the mounted ones.
std::vector<NetConnection> remembered_in(std::string_view fstab, const std::vector<std::string>& mounted) {
    std::vector<NetConnection> out;
    std::size_t pos = 0;
    while (pos < fstab.size()) {
        std::size_t end = fstab.find('\n', pos);
        if (end == std::string_view::npos) end = fstab.size();
        const std::string line(fstab.substr(pos, end - pos));
        // Moved on before the checks below, since their continue would otherwise read the same
        // line forever.
        pos = end + 1;
        std::istringstream fields(line);
        std::string source, point, type;
        if (!(fields >> source >> point >> type)) continue;
        if (source.empty() || source.front() == '#') continue;
        if (!is_network_type(type) || point.empty() || point.front() != '/') continue;
        // Unescaped after the split into fields: an escaped space decoded earlier would cut the
        // path in two.
        const std::string path = std::string(without_trailing_slash(fstab_unescape(point)));
        const bool now = std::any_of(mounted.begin(), mounted.end(),
                                     [&](const std::string& m) { return std::string(without_trailing_slash(m)) == path; });
        if (!now) add_once(out, path, fstab_unescape(source), true);
    }
    return out;
}

std::vector<NetConnection> list_network_connections(const NetworkSources& sources) {
    const std::string mountinfo = read_text(sources.mountinfo);
    // The text is read once and parsed for both lists, so the connections and the mounted paths
    // describe the same moment.
    std::vector<NetConnection> out = network_connections_in(mountinfo);
    std::vector<std::string> mounted;
    // Mounts of every type are collected, so an fstab entry is also left out when something local
    // is mounted at its path.
    for (const MountEntry& e : parse_mountinfo(mountinfo)) mounted.push_back(e.mount_point);
    // A folder given in the sources goes before the one from the environment; with neither, this
    // step is skipped.
    if (const auto gvfs = sources.gvfs_folder ? sources.gvfs_folder : default_gvfs_folder()) {
        std::vector<std::string> names;
        std::error_code ec;
        // A folder that cannot be listed (no GVfs, or its daemon gone) gives nothing.
        for (std::filesystem::directory_iterator it(*gvfs, ec), last; !ec && it != last; it.increment(ec))
            names.push_back(it->path().filename().string());
        for (NetConnection& c : gvfs_connections_in(*gvfs, names)) add_once(out, c.path, c.remote_name);
    }
    for (NetConnection& c : remembered_in(read_text(sources.fstab), mounted))
        add_once(out, c.path, c.remote_name, true);
    return out;
}

std::vector<NetConnection> list_network_connections() { return list_network_connections(NetworkSources{}); }

std::vector<std::string> disconnect_command(const std::string& path, std::string_view mountinfo,
                                            const std::optional<std::string>& gvfs_folder) {
    const std::string p = std::string(without_trailing_slash(path));
    if (gvfs_folder) {
        const std::string g = std::string(without_trailing_slash(*gvfs_folder));
        // The '/' after the prefix keeps a neighbour such as "/run/user/1000/gvfs2/x" from
        // counting as inside "/run/user/1000/gvfs", and the longer size leaves out the folder
        // itself.
        if (p.size() > g.size() && p.compare(0, g.size(), g) == 0 && p[g.size()] == '/') return {"gio", "mount", "-u", p};
    }
    // rfind from position 0 tests just the start of the type, so "fuse" and "fuse.sshfs" both
    // match. A path that is not in the table falls through to umount.
    for (const MountEntry& e : parse_mountinfo(mountinfo))
        if (std::string(without_trailing_slash(e.mount_point)) == p && e.fs_type.rfind("fuse", 0) == 0) return {"fusermount3", "-u", p};
    return {"umount", p};
}

// Succeeds on exit status 0. Otherwise the error is what the program wrote to stderr, or its
// status when it wrote nothing. The arguments reach the program one by one without a shell, so
// spaces in a path need no quoting.
Result<void> run_and_wait(const std::vector<std::string>& args) {
    if (args.empty()) return fail("nothing to run");
    int err[2];
    // Close-on-exec keeps both pipe ends out of the started program, apart from the copy that dup2
    // puts on its stderr. A write end left open there or here would delay the end of file that the
    // read loop waits for.
    if (::pipe2(err, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A program that asks for input gets end of file at once instead of waiting for an answer
    // nobody can type.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message below is made from rc and not
    // from errno.
    const int rc = ::posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (rc != 0) {
        ::close(err[0]);
        return fail(fmt::format("{} couldn't be started: {}", args.front(), std::strerror(rc)));
    }
    std::string text;
    char buf[4096];
    // Read to the end before waitpid: a program that fills the pipe would block while this side
    // waited for it to exit.
    for (;;) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n > 0) {
            // Past 64 KiB the output is still read but dropped, so the program can go on writing
            // while the text stays bounded. The last piece kept may pass the limit by less than
            // one buffer.
            if (text.size() < 64 * 1024) text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return fail(text);
    // Reached when stderr held nothing but line ends and spaces, for example "umount ended with
    // status 32".
    if (WIFEXITED(status)) return fail(fmt::format("{} ended with status {}", args.front(), WEXITSTATUS(status)));
    return fail(fmt::format("{} was stopped", args.front()));
}

// The command is chosen from the mount table as it is now, not from an earlier listing.
Result<void> disconnect_network_drive(const std::string& path) {
    const auto args = disconnect_command(path, read_text("/proc/self/mountinfo"), default_gvfs_folder());
    if (auto done = run_and_wait(args); !done)
        return fail(fmt::format("Couldn't disconnect {}: {}", std::string(without_trailing_slash(path)), done.error().message));
    return {};
}

Result<void> mount_remembered(const std::string& path) {
    // Given just a mount point, mount takes the source, type and options from fstab, so the path
    // must have an entry there.
    if (auto done = run_and_wait({"mount", std::string(without_trailing_slash(path))}); !done)
        return fail(fmt::format("Couldn't mount {}: {}", std::string(without_trailing_slash(path)), done.error().message));
    return {};
}

}  // namespace quill::platform
