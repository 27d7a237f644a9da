#include "app/shell/crash.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/thread.hpp"
#include "settings/datafolder.hpp"
#include "platform/crash.hpp"
#include "platform/replace_file.hpp"

#ifndef QUILL_VERSION
#define QUILL_VERSION "0.2.0"
#endif

namespace quill {

namespace fs = std::filesystem;

namespace {

// Serialises the writing of "crash.log" between threads that fail at the
// same moment. Never held while a message box is open.
std::mutex g_log_lock;

// Set while this thread is inside the hook: a second failure there ends the
// process at once instead of reporting again.
thread_local bool t_in_hook = false;

std::atomic<bool> g_installed{false};

void write_error_stream(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void box_on_error_stream(std::string_view caption, std::string_view text) {
    std::string lines;
    lines.append(caption).append("\n").append(text).append("\n");
    write_error_stream(lines);
}

std::atomic<CrashBoxFn> g_show_box{box_on_error_stream};

std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "unknown time";
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "unknown time";
    return text;
}

// The report and the box, shared by every kind of failure. `skip` leaves
// the hook's own frames out of the trace. From a signal handler the writing
// runs under a watchdog: a failure inside the allocator could make it hang.
void report(std::string_view description, int skip, bool from_signal = false) {
    if (from_signal) platform::failure_watchdog(20);
    std::string trace = platform::call_trace(skip + 1);
    std::string text = crash_report_text(local_time_text(), crash_thread_name(), description, trace);
    std::optional<std::string> saved;
    if (auto folder = storage_folder()) {
        std::lock_guard guard(g_log_lock);
        if (auto path = write_crash_log(*folder, text)) saved = std::move(*path);
    }
    std::string box_text = crash_box_text(description, saved);
    if (from_signal) platform::failure_watchdog(0);
    g_show_box.load()(kCrashBoxCaption, box_text);
}

// Ends the process once no other thread is writing its report.
[[noreturn]] void end_after_report() {
    g_log_lock.lock();
    platform::end_process_abnormally();
}

std::string describe_current_exception() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    std::string type = platform::current_exception_type_name();
    try {
        std::rethrow_exception(current);
    } catch (const InvariantFailure& e) {
        return e.what();
    } catch (const std::exception& e) {
        return fmt::format("uncaught exception of type {}: {}", type, e.what());
    } catch (...) {
        return fmt::format("uncaught exception of type {}", type.empty() ? "unknown" : type);
    }
}

void on_terminate() {
    if (t_in_hook) platform::end_process_abnormally();
    t_in_hook = true;
    std::string description = describe_current_exception();
    // The runtime's own message first, as its default handler writes it.
    write_error_stream(fmt::format("terminate called: {}\n", description));
    report(description, 1);
    end_after_report();
}

void on_fatal_signal(const std::string& description) {
    if (t_in_hook) return;  // the default action ends the process
    t_in_hook = true;
    write_error_stream(description + "\n");
    report(description, 2, true);
    g_log_lock.lock();  // held until the process ends
}

}  // namespace

std::string crash_report_text(std::string_view time, std::string_view thread, std::string_view description,
                              std::string_view trace) {
    return fmt::format("Quillaton " QUILL_VERSION " crashed ({}, thread {})\n\n{}\n\n{}\n", time, thread,
                       description, trace);
}

std::string crash_box_text(std::string_view description, std::optional<std::string_view> saved_file) {
    std::string note = saved_file ? fmt::format("\n\nThe details are saved in\n{}", *saved_file) : std::string();
    return fmt::format("Quillaton stopped because of a bug:\n\n{}{}", description, note);
}

Result<std::string> write_crash_log(const std::string& folder, std::string_view report) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("Couldn't create {}: {}", folder, ec.message()));
    const fs::path target = fs::path(folder) / kCrashLogName;
    if (auto written = platform::replace_file_contents(target.native(), report); !written)
        return fail(fmt::format("Couldn't write {}: {}", target.native(), written.error().reason()));
    std::error_code abs_ec;
    fs::path full = fs::absolute(target, abs_ec);
    return abs_ec ? target.native() : full.native();
}

std::string crash_thread_name() {
    std::string name = current_thread_name();
    if (!name.empty()) return name;
    return platform::on_main_thread() ? "main" : "unnamed";
}

void crash_hook(std::string_view description) {
    if (t_in_hook) return;
    t_in_hook = true;
    report(description, 1);
    t_in_hook = false;
}

void broken_invariant(std::string_view message, std::source_location where) {
    throw InvariantFailure(fmt::format("{}:{}:{}: {}", where.file_name(), where.line(), where.column(), message));
}

void install_crash_hook(CrashBoxFn show_box) {
    if (g_installed.exchange(true)) return;
    if (show_box) g_show_box.store(show_box);
    std::set_terminate(on_terminate);
    platform::install_fatal_signal_handler(on_fatal_signal);
}

}  // namespace quill
