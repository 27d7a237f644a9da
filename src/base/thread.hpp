#pragma once
// Detached, named worker threads. Threads are never joined: a worker owns
// what it touches through shared pointers and may outlive its requester.
#include <functional>
#include <string>
#include <string_view>

namespace quill {

// The prefix of every thread name the program gives, so its threads are
// told apart from the libraries' in the system's lists.
inline constexpr std::string_view kThreadPrefix = "vornik-";

// Names the calling thread, with kThreadPrefix put before a name that lacks
// it (at most 15 bytes are kept by the system: "vornik-preview" fits), and
// remembers the name for crash reports.
void set_thread_name(std::string_view name);

// The name given with set_thread_name, or "" for a thread never named
// (the main thread included).
std::string current_thread_name();

// What ended a worker, in the words its failure is shown with.
using WorkerFailure = std::function<void(std::string_view why)>;

// Starts a detached thread running `body`. An empty name leaves it unnamed.
// An exception escaping `body` ends that worker alone and is no crash: it
// is written to the error stream as "thread '{}' failed: {}", and then
// `on_failure`, when given, hears on the worker why it ended ("not enough
// memory", or the exception's own text), so whoever waits for the worker's
// answer gets one. An exception out of `on_failure` is written alike.
void spawn_detached(std::string_view name, std::function<void()> body, WorkerFailure on_failure = {});

}  // namespace quill
