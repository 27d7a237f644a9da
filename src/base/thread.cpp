#include "base/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <thread>

namespace quill {

namespace {
thread_local std::string t_name;
std::atomic<WorkerFailureHook> g_failure_hook{nullptr};
}  // namespace

void set_thread_name(std::string_view name) {
    t_name = std::string(name);
    std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string current_thread_name() { return t_name; }

void set_worker_failure_hook(WorkerFailureHook hook) { g_failure_hook.store(hook); }

void spawn_detached(std::string_view name, std::function<void()> body) {
    std::string thread_name(name);
    std::thread([thread_name = std::move(thread_name), body = std::move(body)]() mutable {
        if (!thread_name.empty()) set_thread_name(thread_name);
        try {
            body();
        } catch (const std::exception& e) {
            if (auto hook = g_failure_hook.load()) hook(e.what());
            else std::terminate();
        } catch (...) {
            if (auto hook = g_failure_hook.load()) hook("unknown exception");
            else std::terminate();
        }
    }).detach();
}

}  // namespace quill
