#pragma once
// Handing items to the desktop: opening with the usual application
// (xdg-open with an argument list, never a shell string), showing an item
// in the file manager and its Properties over D-Bus
// (org.freedesktop.FileManager1), and a terminal in a folder ($TERMINAL,
// then x-terminal-emulator). Each returns once the system has the request;
// every child is reaped.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

// The sentence for items on a server, which the desktop's programs can't
// open directly.
inline constexpr std::string_view kServerNotOpenable =
    "That's on a server, which your system's apps can't open directly. Copy it here first.";

// A program to start: its name (looked up on the PATH), its arguments and
// the folder it starts in (none: ours).
struct PreparedProcess {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> folder;
};

// Starts the program on its own; it is reaped by a thread of ours when it
// ends. "Couldn't start {}: {}" when it can't be started.
Result<void> spawn_detached(const PreparedProcess& process);

// Opens the item with its usual application through xdg-open. A failure
// that xdg-open reports within a moment gives "Couldn't open {}.".
Result<void> open_with_default_app(const std::string& path);

// Shows the item selected in the desktop's file manager; without one that
// answers on D-Bus, opens the folder it lies in.
Result<void> show_in_file_manager(const std::string& path);

// Asks the desktop's file manager for the item's Properties; false when
// none took the request (the caller then shows its own).
bool show_properties_dialog(const std::string& path);

// Opens a terminal in the item's folder (the item itself when it is one).
Result<void> open_terminal_here(const std::string& path);

// Runs a command in that same terminal, started in the folder: the
// terminal gets "-e" and then the command's words. "Couldn't start {}: {}"
// (of the last terminal tried) when no terminal starts.
Result<void> run_in_terminal(const std::vector<std::string>& command, const std::string& folder);

inline constexpr std::string_view kSshClientMissing =
    "The SSH client (ssh) isn't installed. Install the openssh-client package.";

// Opens the same terminal as open_terminal_here, started in the home
// folder, running OpenSSH's ssh (found on the PATH) with the arguments:
// "-e", the ssh program, then the arguments. kSshClientMissing without an
// ssh; "Couldn't start ssh: {}" when no terminal starts.
Result<void> spawn_ssh_terminal(const std::vector<std::string>& ssh_arguments);

// The D-Bus name and object the file manager requests go to; tests point
// them at a service of their own.
struct FileManagerBus {
    std::string name = "org.freedesktop.FileManager1";
    std::string object = "/org/freedesktop/FileManager1";
    int timeout_ms = 3000;
};
void set_file_manager_bus(FileManagerBus bus);

// The file: address of a local path, its bytes percent-encoded.
std::string file_uri(const std::string& path);

}  // namespace quill::platform
