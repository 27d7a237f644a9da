/*
 * Finds the program's optional libraries and helper programs, and either loads a library's table
 * of calls or replaces the process with the helper. Both routes search module_folders in order and
 * keep the reason of the last failure for the message. module_table remembers each outcome in
 * g_modules under g_lock, while continue_as keeps nothing.
 */
#include "platform/module.hpp"

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/path.hpp"

#ifndef QUILL_MODULE_DIR
#define QUILL_MODULE_DIR ""
#endif

namespace quill::platform {
namespace {

struct Loaded {
    Result<const void*> table;
};

std::mutex g_lock;
std::map<std::string, Loaded, std::less<>> g_modules;

// readlink adds no terminator and cuts long paths silently, so a result that fills the buffer is
// treated as unknown and gives an empty string.
std::string executable_folder() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    return std::string(folder_of(buf));
}

Result<const void*> load(std::string_view file, const char* symbol, std::string_view what) {
    std::string why = "it isn't installed beside the program";
    for (const std::string& folder : module_folders()) {
        const std::string path = join(folder, file);
        if (::access(path.c_str(), F_OK) != 0) continue;
        // The module's own libraries come with it; nothing of it is shared
        // with modules loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            why = e ? e : "the system refused it";
            continue;
        }
        using TableFn = const void* (*)();
        auto fn = reinterpret_cast<TableFn>(::dlsym(handle, symbol));
        const void* table = fn ? fn() : nullptr;
        // The handle stays open on purpose: the table lies inside the library, and closing it
        // would leave the pointer dangling.
        if (table) return table;
        why = fmt::format("{} gives no {}", path, symbol);
        ::dlclose(handle);
    }
    return fail(fmt::format("The {} ({}) couldn't be loaded: {}.", what, file, why));
}

}  // namespace

std::vector<std::string> module_folders() {
    std::vector<std::string> out;
    if (std::string exe = executable_folder(); !exe.empty()) out.push_back(std::move(exe));
    // The build folder comes second, and is left out when it's the executable's own folder, so no
    // folder is tried twice.
    if (std::string build = QUILL_MODULE_DIR; !build.empty() && (out.empty() || out.front() != build))
        out.push_back(std::move(build));
    return out;
}

// Failures are remembered as well, so a module that didn't load isn't tried again in this process.
// The lock is held during loading, which keeps two threads from loading the same file at once. The
// key is `file` alone: a later call with another symbol gets the first one's result.
Result<const void*> module_table(std::string_view file, const char* symbol, std::string_view what) {
    std::lock_guard lock(g_lock);
    auto it = g_modules.find(file);
    if (it == g_modules.end()) it = g_modules.emplace(std::string(file), Loaded{load(file, symbol, what)}).first;
    return it->second.table;
}

// Returns only on failure, since a successful execv replaces the running program. A file that is
// present but can't be started leaves its reason in `why`, and the next folder is tried.
Result<void> continue_as(std::string_view file, char* const* argv, std::string_view what) {
    std::string why = "it isn't installed beside the program";
    for (const std::string& folder : module_folders()) {
        const std::string path = join(folder, file);
        if (::access(path.c_str(), F_OK) != 0) continue;
        ::execv(path.c_str(), argv);
        char text[256];
        why = ::strerror_r(errno, text, sizeof text);
    }
    return fail(fmt::format("The {} ({}) couldn't be started: {}.", what, file, why));
}

}  // namespace quill::platform
