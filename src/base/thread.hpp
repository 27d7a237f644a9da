#pragma once
// Detached, named worker threads. Threads are never joined: a worker owns
// what it touches through shared pointers and may outlive its requester.
#include <functional>
#include <string>
#include <string_view>

namespace quill {

// Names the calling thread (at most 15 bytes are kept by the system) and
// remembers the name for crash reports.
void set_thread_name(std::string_view name);

// The name given with set_thread_name, or "" for a thread never named
// (the main thread included).
std::string current_thread_name();

// Starts a detached thread running `body`. An empty name leaves it unnamed.
// Exceptions escaping `body` go to the crash reporter when one is installed.
void spawn_detached(std::string_view name, std::function<void()> body);

// Hook the crash reporter installs: called with the message of an
// exception that escaped a worker started by spawn_detached.
using WorkerFailureHook = void (*)(const std::string& message);
void set_worker_failure_hook(WorkerFailureHook hook);

}  // namespace quill
