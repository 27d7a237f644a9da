/*
 * Turns an item's path into a local path that another program can open, then starts that program.
 * The open functions for items go through local_copy_for_opening, which picks between an archive
 * copy, a server file's edit copy and the path as given. A result that differs from the path asked
 * for is therefore a copy, and open_outside_item relies on this to test copies alone with
 * runs_as_program. Preview copies live apart from these, in a folder made once per run and swept
 * by a later start. Errors travel back as Result values, some reworded for the user on the way.
 */
#include "fsys/outside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/edit.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "platform/open.hpp"
#include "platform/run_folders.hpp"

namespace quill {

Result<std::string> temp_open_path(const std::string& item) {
    auto root = edit_root();
    if (!root) return std::unexpected(root.error());
    std::string folder = *root + "/vornik-open-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so folder holds the real path
    // afterwards. Each call gets a new folder, so two items with the same name can't overwrite
    // each other's copies.
    if (!::mkdtemp(folder.data())) return fail(fmt::format("{}: {}", folder, std::strerror(errno)));
    std::string name(quill::name(item));
    if (name.empty()) name = "file";
    const std::string target = join(folder, name);
    TransferControl unwatched;
    if (auto copied = copy_out_of_archive(item, target, unwatched); !copied) return std::unexpected(copied.error());
    return target;
}

namespace {
std::string preview_copies_parent() { return user_cache_folder() + "/previews"; }
}  // namespace

Result<std::string> preview_copies_folder() {
    static std::mutex lock;
    static std::optional<std::string> made;
    // Held through the making of the folder, so two threads asking at once get the same one.
    std::lock_guard guard(lock);
    // Made again when it went (the cache was emptied while this run went on).
    std::error_code ec;
    if (made && std::filesystem::is_directory(*made, ec)) return *made;
    auto parent = private_folder(preview_copies_parent());
    if (!parent) return std::unexpected(parent.error());
    auto folder = platform::start_run_folder(*parent);
    if (!folder) return std::unexpected(folder.error());
    made = *folder;
    return *made;
}

void sweep_preview_copies() { platform::sweep_ended_run_folders(preview_copies_parent()); }

Result<std::string> local_copy_for_opening(const std::string& path) {
    // An archive path with an empty inner part is the archive file itself; it isn't taken out of
    // anything and goes on to the checks below.
    if (auto split = split_archive(path); split && !split->inner.empty()) {
        auto copy = temp_open_path(path);
        if (!copy) return fail(fmt::format("Couldn't take it out of the archive: {}", copy.error().message));
        return copy;
    }
    if (is_server_path(path)) {
        auto copy = start_editing(path);
        if (!copy) return fail(fmt::format("Couldn't fetch it from the server: {}", remote_error_text(copy.error())));
        return *copy;
    }
    return path;
}

bool runs_as_program(const std::string& local_path) {
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link counts as not regular and gives false, as do
    // folders and missing paths.
    if (::lstat(local_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    static constexpr std::array kEndings = {".desktop", ".appimage", ".run",  ".sh",  ".bash", ".jar",
                                            ".exe",     ".msi",      ".bat",  ".cmd", ".com",  ".ps1"};
    const std::string name = lower(quill::name(local_path));
    // The ending must follow at least one character: "setup.sh" matches, while a file named just
    // ".sh" goes on to the content check.
    for (std::string_view ending : kEndings)
        if (name.size() > ending.size() && name.ends_with(ending)) return true;
    const int fd = ::open(local_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // Two bytes are enough for a script, so the count is tested before the bytes; an ELF file
    // needs all four. An empty file or a failed read gives false.
    if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
    return n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
}

Result<void> open_outside_item(const std::string& path) {
    auto local = local_copy_for_opening(path);
    if (!local) return std::unexpected(local.error());
    // A copy from a server or an archive is outside data: handed to the
    // usual program it could run as a program, so only what opens as a
    // document goes.
    if (*local != path && runs_as_program(*local))
        return fail(fmt::format("{} could run as a program, so it wasn't opened. Its copy is at {}; open it yourself "
                                "if you trust it.",
                                utf8_lossy(quill::name(*local)), utf8_lossy(*local)));
    return platform::open_with_default_app(*local);
}

std::vector<std::string> outside_arguments(const std::vector<std::string>& args, const std::string& local_path) {
    std::vector<std::string> out;
    bool placed = false;
    for (const std::string& arg : args) {
        std::string a;
        for (std::size_t i = 0; i < arg.size();) {
            // Text put in for "{file}" isn't scanned again, so a path that itself holds "{file}"
            // stays whole. With the path /a/b, "--in={file}" becomes "--in=/a/b", and the single
            // argument "-n" becomes "-n" followed by "/a/b".
            if (arg.compare(i, 6, "{file}") == 0) {
                a += local_path;
                placed = true;
                i += 6;
            } else {
                a += arg[i++];
            }
        }
        out.push_back(std::move(a));
    }
    if (!placed) out.push_back(local_path);
    return out;
}

Result<void> open_outside_item_with(const UserApp& app, const std::string& path) {
    auto local = local_copy_for_opening(path);
    if (!local) return std::unexpected(local.error());
    struct stat st {};
    std::string folder = *local;
    // A folder is its own working folder; anything else, even a path that can't be read, uses its
    // parent when it has one.
    if (::stat(local->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        if (const std::string_view up = parent(*local); !up.empty()) folder = up;
    auto started = platform::spawn_detached(platform::PreparedProcess{app.exe, outside_arguments(app.args, *local), folder});
    if (!started && !app.name.empty()) {
        // Keeps what follows the last ": ", so "x: y: No such file" is shown as "No such file"
        // after the program's name.
        const auto colon = started.error().message.rfind(": ");
        const std::string why = colon == std::string::npos ? started.error().message : started.error().message.substr(colon + 2);
        return fail(fmt::format("Couldn't start {}: {}", app.name, why));
    }
    return started;
}

Result<void> open_ssh_terminal(const std::string& path) {
    if (!server_features(path).ssh_terminal) return fail("A terminal opens only on SFTP (SSH) servers.");
    std::string folder = path;
    // A failed stat leaves the path as it is, treated as a folder; only a known file is swapped
    // for its parent.
    if (auto meta = remote_stat(path); meta && !meta->is_dir)
        if (auto up = server_parent(path)) folder = std::move(*up);
    auto args = ssh_terminal_args(folder);
    if (!args) return fail("That isn't an SFTP address.");
    return platform::spawn_ssh_terminal(*args);
}

}  // namespace quill
