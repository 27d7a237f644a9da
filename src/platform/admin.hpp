#pragma once
// Running as administrator: the test, and the relaunch of the program as
// administrator. On Linux "administrator" is effective user id 0 and the
// relaunch goes through pkexec, always with an argument list (never a
// command string a shell would read).
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

bool is_administrator();

// The arguments of the relaunch: the process's arguments after the
// program's name, in order, every "--elevated" left out, then one
// "--elevated" at the end.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& own_args);

// The argument list pkexec is started with: the environment the window
// needs (display, authority, runtime folder, the settings folder of this
// user, the ready socket), the executable and the relaunch arguments.
std::vector<std::string> pkexec_argv(const std::string& executable, const std::vector<std::string>& own_args,
                                     const std::vector<std::pair<std::string, std::string>>& environment);

// Starts the elevated copy and waits until it reports that it runs, or
// until pkexec ends (refused, failed). The error text says why.
Result<void> relaunch_elevated();

// Called early by the elevated copy: tells the waiting first process that
// it runs (when it was started by relaunch_elevated).
void report_elevated_start();

}  // namespace quill::platform
