// The journals of part-file folders on Linux: one file per run,
// "run-{pid}-{8 hexadecimal digits}", holding the folders' paths each ended
// by a NUL byte, flock-ed by its run (the lock goes when the run ends, also
// when it is killed).
#include "platform/part_journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/path.hpp"
#include "platform/linux/descriptors.hpp"
#include "platform/linux/part_lock.hpp"
#include "platform/replace_file.hpp"

namespace quill::platform {
namespace {

using detail::Fd;

constexpr std::string_view kJournalStart = "run-";

struct Journal {
    std::mutex lock;
    Fd file;
    std::set<std::string> noted;
};

Journal& journal() {
    static Journal* j = new Journal;  // kept until exit, for detached workers
    return *j;
}

// The folders a journal names, in the order they were noted.
std::vector<std::string> folders_in(int fd) {
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> folders;
    std::size_t start = 0;
    // A record cut short by the kill has no NUL byte and is left out.
    for (auto end = text.find('\0'); end != std::string::npos; start = end + 1, end = text.find('\0', start))
        if (end > start) folders.push_back(text.substr(start, end - start));
    return folders;
}

}  // namespace

std::size_t sweep_part_file_journals(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return 0;
    std::vector<std::string> names;
    if (DIR* listing = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name).starts_with(kJournalStart)) names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    std::size_t removed = 0;
    for (const std::string& name : names) {
        Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A run still going holds its journal locked.
        if (detail::lock_exclusive(file.get(), false) != 0) continue;
        for (const std::string& noted : folders_in(file.get())) removed += remove_stale_part_files(noted);
        if (detail::names_open_file(dir.get(), name.c_str(), file.get())) ::unlinkat(dir.get(), name.c_str(), 0);
    }
    return removed;
}

bool start_part_file_journal(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return false;
    static thread_local std::mt19937 random{std::random_device{}()};
    auto made = detail::create_locked_part(
        dir.get(), [&] { return fmt::format("{}{}-{:08x}", kJournalStart, ::getpid(), static_cast<std::uint32_t>(random())); },
        0600, 16);
    if (!made) return false;
    Journal& j = journal();
    std::lock_guard guard(j.lock);
    j.file = std::move(made->fd);
    j.noted.clear();
    return true;
}

void note_part_folder(int dirfd) {
    Journal& j = journal();
    std::lock_guard guard(j.lock);
    if (!j.file) return;
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", dirfd).c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return;
    path.resize(static_cast<std::size_t>(n));
    if (!j.noted.insert(path).second) return;
    path.push_back('\0');
    (void)detail::write_all(j.file.get(), path);
}

}  // namespace quill::platform
