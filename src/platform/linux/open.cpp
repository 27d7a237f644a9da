/*
 * Hands local paths to other programs of the desktop: the default application, the file manager
 * and a terminal. Processes are started by start, which leaves the caller a child to reap;
 * spawn_detached and open_with_default_app see to that, through reap_later when the child runs on.
 * The file manager is asked over D-Bus first, and show_in_file_manager falls back to opening the
 * folder when no answer comes. Server addresses are turned away before anything is started. The
 * bus settings are the one piece of shared state and are read and replaced under a lock.
 */
#include "platform/open.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "platform/trash.hpp"

extern char** environ;

namespace quill::platform {
namespace {

// Guards g_bus. bus() hands out a copy, so a slow D-Bus call runs without holding the lock.
std::mutex g_bus_lock;
FileManagerBus g_bus;

FileManagerBus bus() {
    std::lock_guard guard(g_bus_lock);
    return g_bus;
}

bool on_server(const std::string& path) {
    // The program's server addresses are "scheme://…"; local paths begin with "/".
    return path.find("://") != std::string::npos && (path.empty() || path.front() != '/');
}

// The folder the path lies in, or the path itself when it has none (a bare
// name, "/"), where base/path's folder_of would give "." for a bare name.
std::string holding_folder(const std::string& path) {
    const std::string_view up = parent(path);
    return std::string(up.empty() ? std::string_view(path) : up);
}

// The path when it names a folder, else the folder it lies in.
std::string terminal_folder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as that folder. A path that can't be
    // examined falls back to the folder it lies in.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    return holding_folder(path);
}

// Starts a child; its pid, or the error text.
Result<pid_t> start(const PreparedProcess& p) {
    std::vector<std::string> args{p.program};
    args.insert(args.end(), p.arguments.begin(), p.arguments.end());
    // argv points into the strings of args, so args must not change or go away before the spawn
    // call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder is changed in the child alone; this program's own working directory stays as it
    // is. A folder that can't be entered makes the start fail.
    if (p.folder) posix_spawn_file_actions_addchdir_np(&actions, p.folder->c_str());
    // Started programs read nothing of ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the child from this program's terminal, so a Ctrl+C or hangup
    // there doesn't reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, p.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(fmt::format("Couldn't start {}: {}", utf8_lossy(p.program), std::strerror(rc)));
    return pid;
}

// A child that has ended stays a zombie until it is waited for. The waiting blocks, hence the
// separate thread, and the exit status is dropped. The qualified name picks the thread helper over
// the spawn_detached for processes in this namespace.
void reap_later(pid_t pid) {
    quill::spawn_detached("vornik-reap", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
}

// Calls a FileManager1 method with one file address; true when it answered.
bool call_file_manager(const char* method, const std::string& path) {
    const FileManagerBus b = bus();
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // With NO_AUTO_START the bus doesn't launch a file manager that isn't running; the call then
    // fails and the caller takes its fallback. g_variant_new consumes the builder, so it needs no
    // clearing afterwards.
    GVariant* result = g_dbus_connection_call_sync(connection, b.name.c_str(), b.object.c_str(), "org.freedesktop.FileManager1",
                                                   method, g_variant_new("(ass)", &uris, ""), nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, b.timeout_ms, nullptr, &error);
    const bool ok = result != nullptr;
    if (result) g_variant_unref(result);
    g_clear_error(&error);
    // g_bus_get_sync returns a shared connection; this gives back our reference and doesn't close
    // it for others.
    g_object_unref(connection);
    return ok;
}

}  // namespace

void set_file_manager_bus(FileManagerBus b) {
    std::lock_guard guard(g_bus_lock);
    g_bus = std::move(b);
}

std::string file_uri(const std::string& path) { return "file://" + percent_encode(path); }

// Success means the program was started; how it ends is not reported.
Result<void> spawn_detached(const PreparedProcess& process) {
    auto pid = start(process);
    if (!pid) return std::unexpected(pid.error());
    reap_later(*pid);
    return {};
}

// Blocks the caller for up to about 1.5 seconds, looking at the child every 5 milliseconds.
Result<void> open_with_default_app(const std::string& path) {
    if (on_server(path)) return fail(std::string(kServerNotOpenable));
    auto pid = start(PreparedProcess{"xdg-open", {path}, std::nullopt});
    if (!pid) return std::unexpected(pid.error());
    // xdg-open hands the item on and ends at once; its failures are seen
    // here. One that runs on is reaped later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        // waitpid has reaped the child here, so its pid must not go to reap_later as well.
        if (done == *pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            return fail(fmt::format("Couldn't open {}.", utf8_lossy(path)));
        }
        // With no status to be had, the start itself counts as success.
        if (done < 0 && errno != EINTR) return {};
        if (std::chrono::steady_clock::now() > deadline) {
            reap_later(*pid);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The fallback opens the holding folder, without the item being selected in it.
Result<void> show_in_file_manager(const std::string& path) {
    if (on_server(path)) return fail(std::string(kServerNotOpenable));
    if (call_file_manager("ShowItems", path)) return {};
    return open_with_default_app(holding_folder(path));
}

bool show_properties_dialog(const std::string& path) {
    if (on_server(path)) return false;
    return call_file_manager("ShowItemProperties", path);
}

namespace {

// The desktop's terminal in the folder, with the arguments (none: its shell):
// $TERMINAL when it starts, else x-terminal-emulator.
Result<void> start_terminal(const std::vector<std::string>& arguments, const std::string& folder) {
    // The whole value is taken as the program's name, so arguments inside it are not split off. A
    // terminal that starts and then fails doesn't lead to the second try.
    if (const char* t = std::getenv("TERMINAL"); t && *t)
        if (spawn_detached(PreparedProcess{t, arguments, folder})) return {};
    return spawn_detached(PreparedProcess{"x-terminal-emulator", arguments, folder});
}

// The first executable file of that name in a folder of $PATH.
std::optional<std::string> program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        // Without a colon left, substr takes the rest as the last folder. Empty entries are
        // skipped, not read as the working directory.
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const std::string candidate = join(folder, name);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

Result<void> open_terminal_here(const std::string& path) {
    if (on_server(path)) return fail(std::string(kServerNotOpenable));
    return start_terminal({}, terminal_folder(path));
}

// Everything after "-e" is passed as separate arguments, with the command's program first.
Result<void> run_in_terminal(const std::vector<std::string>& command, const std::string& folder) {
    std::vector<std::string> arguments{"-e"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return start_terminal(arguments, folder);
}

Result<void> spawn_ssh_terminal(const std::vector<std::string>& ssh_arguments) {
    // Looked up beforehand because a terminal would start even without ssh, and the missing
    // program would not show in the result.
    const auto ssh = program_on_path("ssh");
    if (!ssh) return fail(std::string(kSshClientMissing));
    std::vector<std::string> command{*ssh};
    command.insert(command.end(), ssh_arguments.begin(), ssh_arguments.end());
    const char* home = std::getenv("HOME");
    auto started = run_in_terminal(command, home && *home == '/' ? home : "/");
    if (started) return {};
    const std::string& text = started.error().message;
    // Keeps just the reason: "Couldn't start x-terminal-emulator: No such file or directory"
    // becomes "Couldn't start ssh: No such file or directory". The last ": " is used, as the
    // program's name might contain one too.
    const auto colon = text.rfind(": ");
    return fail(fmt::format("Couldn't start ssh: {}", colon == std::string::npos ? text : text.substr(colon + 2)));
}

}  // namespace quill::platform
