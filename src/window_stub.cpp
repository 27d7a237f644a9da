// Stand-in for the window course in builds without the window.
#include <cstdio>

#include "window_entry.hpp"

namespace quill {

int run_window_course(const CommandLine&) {
    std::fputs("Error: this build of Quillaton has no window; use --cli to print a report.\n", stderr);
    return 1;
}

}  // namespace quill
