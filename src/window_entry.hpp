#pragma once
// The window course of the program: everything after the command line when
// neither help nor the console report was asked for (the administrator
// start, the renderer choice and the window). Gives the exit status.
#include "cli.hpp"

namespace quill {

int run_window_course(const CommandLine& line);

}  // namespace quill
