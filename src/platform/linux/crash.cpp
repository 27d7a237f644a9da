#include "platform/crash.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace quill::platform {

namespace {

FatalSignalHandler g_handler = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    if (g_handler != nullptr) {
        char text[160];
        const char* what = strsignal(sig);
        const char* name = what != nullptr ? what : "Fatal signal";
        if (info != nullptr && info->si_code <= 0 && info->si_pid == getpid())
            std::snprintf(text, sizeof text, "%s (%s) raised by the program", name, signal_name(sig));
        else if (info != nullptr && info->si_code <= 0)
            // Sent by another process: there is no fault address.
            std::snprintf(text, sizeof text, "%s (%s) sent by process %ld", name, signal_name(sig),
                          static_cast<long>(info->si_pid));
        else
            std::snprintf(text, sizeof text, "%s (%s) at address %p", name, signal_name(sig),
                          info != nullptr ? info->si_addr : nullptr);
        g_handler(text);
    }
    // Take the default course: a fault repeats at the same instruction, a
    // raised signal is raised again, and the process ends.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

// The readable form of a type name as the compiler spells it.
std::string demangle(const char* name) {
    if (name == nullptr) return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

void install_fatal_signal_handler(FatalSignalHandler handler) {
    g_handler = handler;
    // Room for the handler when the thread's own stack has overflowed.
    static const std::size_t stack_size = 256 * 1024;
    static void* alt_stack = std::malloc(stack_size);
    if (alt_stack != nullptr) {
        stack_t ss{};
        ss.ss_sp = alt_stack;
        ss.ss_size = stack_size;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction act {};
    act.sa_sigaction = on_fatal_signal;
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&act.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &act, nullptr);
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string();
}

std::string call_trace(int skip) {
    void* frames[128];
    int count = backtrace(frames, 128);
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    std::string out;
    int shown = 0;
    for (int i = skip + 1; i < count; ++i) {  // frame 0 is this function
        std::string line;
        if (symbols) {
            // "binary(mangled+0x1c) [0x...]": show the function readably.
            std::string_view raw(symbols.get()[i]);
            std::size_t open = raw.find('('), plus = raw.find('+', open), close = raw.find(')', open);
            if (open != std::string_view::npos && plus != std::string_view::npos && close != std::string_view::npos &&
                plus > open + 1 && plus < close) {
                std::string mangled(raw.substr(open + 1, plus - open - 1));
                line = demangle(mangled.c_str()) + std::string(raw.substr(plus, close - plus)) + " in " +
                       std::string(raw.substr(0, open));
            } else {
                line = std::string(raw);
            }
        } else {
            char addr[32];
            std::snprintf(addr, sizeof addr, "%p", frames[i]);
            line = addr;
        }
        if (!out.empty()) out += '\n';
        out += "#" + std::to_string(shown++) + " " + line;
    }
    return out;
}

bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

std::uint64_t process_id() { return static_cast<std::uint64_t>(getpid()); }

std::uint64_t thread_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

void failure_watchdog(unsigned seconds) {
    if (seconds != 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGALRM, &dfl, nullptr);
    }
    alarm(seconds);
}

void end_process_abnormally() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGABRT, &dfl, nullptr);
    std::abort();
}

}  // namespace quill::platform
