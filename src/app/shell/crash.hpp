#pragma once
// The crash report: when the program fails internally on any thread, a
// report goes to "crash.log" in the storage folder and a message box says
// so. The hook covers uncaught exceptions and fatal signals. An exception
// that ends a worker started with spawn_detached is no crash: the program
// goes on, and the worker's failure goes to the error stream and to
// whoever waits for its answer.
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quill {

inline constexpr std::string_view kCrashLogName = "crash.log";
inline constexpr std::string_view kCrashBoxCaption = "Quillaton crashed";

// How the report's box is shown: the window's message box, or for a run
// without a window the box's text on the error stream.
using CrashBoxFn = void (*)(std::string_view caption, std::string_view text);

// Installs crash_hook as the process-wide failure handler; it stays for the
// whole run. Calling it again changes nothing. Without `show_box` the box's
// text goes to the error stream.
void install_crash_hook(CrashBoxFn show_box = nullptr);

// Reports one failure on the calling thread: the trace, the thread's name
// and the local time go into "crash.log" (replaced whole), then the message
// box is shown and closed by the user. Never fails. Reports of threads that
// fail at the same moment are written one after the other, so the file
// always holds one whole report.
void crash_hook(std::string_view description);

// "Quillaton 0.2.0 crashed ({time}, thread {thread})\n\n{description}\n\n{trace}\n"
std::string crash_report_text(std::string_view time, std::string_view thread, std::string_view description,
                              std::string_view trace);

// The message box text, with the note naming the saved file when there is one.
std::string crash_box_text(std::string_view description, std::optional<std::string_view> saved_file);

// Writes `report` as "crash.log" in `folder` (created with its parents):
// beside it under a temporary name, then renamed over it. Gives the file's
// full path.
Result<std::string> write_crash_log(const std::string& folder, std::string_view report);

// The name the report gives the calling thread: its given name, "main" for
// the process's first thread, else "unnamed".
std::string crash_thread_name();

// A broken invariant: its text names the source location and the message.
class InvariantFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void broken_invariant(std::string_view message,
                                   std::source_location where = std::source_location::current());

}  // namespace quill
