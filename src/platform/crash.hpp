#pragma once
// What the crash report needs of the system: fatal signals, the call trace
// of the current thread, and ending the process as a failure does.
#include <cstdint>
#include <string>

namespace quill::platform {

// Called on the failing thread with a description of the fatal signal
// ("Segmentation fault (SIGSEGV) at address 0x10"). When it returns, the
// signal takes its default course and the process ends.
using FatalSignalHandler = void (*)(const std::string& description);

// Installs `handler` for the signals of an internal failure (invalid memory
// access, bus error, illegal instruction, arithmetic fault, abort). The
// calling thread gets an alternate stack, so a stack overflow there is
// reported too.
void install_fatal_signal_handler(FatalSignalHandler handler);

// The current thread's call trace, one frame a line ("#0 function+0x1c in
// /path/binary"), leaving out the innermost `skip` frames.
std::string call_trace(int skip);

// The type name of the exception being handled, or "" when none.
std::string current_exception_type_name();

// True on the process's first thread.
bool on_main_thread();

// The system's process and thread ids.
std::uint64_t process_id();
std::uint64_t thread_id();

// Ends the process after `seconds` unless called again with 0 before: a
// report written from a signal handler can hang when the failure struck
// inside the memory allocator.
void failure_watchdog(unsigned seconds);

// Ends the process the way an unhandled failure does (abort, default
// action, no handler of ours).
[[noreturn]] void end_process_abnormally();

}  // namespace quill::platform
