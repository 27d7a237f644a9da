#include "base/thread.hpp"

#include "base/repaint.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <new>
#include <thread>

namespace quill {

namespace {
thread_local std::string t_name;

// The words for the exception being handled (one that isn't bad_alloc).
std::string failure_words() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

// One line on the error stream, written without allocating: memory may be
// what ran out.
void log_failure(const char* why) {
    const char* name = t_name.empty() ? "unnamed" : t_name.c_str();
    std::fprintf(stderr, "thread '%s' failed: %s\n", name, why);
    std::fflush(stderr);
}

}  // namespace

void set_thread_name(std::string_view name) {
    t_name = name.starts_with(kThreadPrefix) ? std::string(name) : std::string(kThreadPrefix) + std::string(name);
    const std::string shortened = t_name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string current_thread_name() { return t_name; }

void spawn_detached(std::string_view name, std::function<void()> body, WorkerFailure on_failure) {
    std::string thread_name(name);
    std::thread([thread_name = std::move(thread_name), body = std::move(body),
                 on_failure = std::move(on_failure)]() mutable {
        if (!thread_name.empty()) set_thread_name(thread_name);
        std::string text;
        const char* why = "not enough memory";
        // However the worker ends, the window hears of it: what it left
        // behind is drawn without waiting for input.
        struct WakeAtEnd {
            ~WakeAtEnd() { wake_interface(); }
        } wake_at_end;
        try {
            body();
            return;
        } catch (const std::bad_alloc&) {
        } catch (...) {
            try {
                text = failure_words();
                why = text.c_str();
            } catch (...) {
                why = "an unknown failure";
            }
        }
        log_failure(why);
        if (!on_failure) return;
        try {
            on_failure(why);
        } catch (...) {
            log_failure("its failure couldn't be passed on");
        }
    }).detach();
}

}  // namespace quill
