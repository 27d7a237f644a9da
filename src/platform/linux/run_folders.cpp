/*
 * Gives a run its own folder under a parent and clears away the folders of runs that have ended.
 * The two functions share no memory: a locked file inside the folder is what links them. The
 * starting run leaves that file's descriptor open on success, so the system drops the lock when
 * the process ends, even by a kill. The sweep then gets the lock without waiting and takes the run
 * as over.
 */
#include "platform/run_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/path.hpp"
#include "platform/linux/part_lock.hpp"

namespace quill::platform {

namespace {
constexpr const char* kLockName = ".lock";
constexpr std::string_view kPrefix = "run-";
}  // namespace

Result<std::string> start_run_folder(const std::string& parent) {
    std::string folder = join(parent, "run-XXXXXX");
    if (!::mkdtemp(folder.data())) return fail(fmt::format("{}: {}", folder, std::strerror(errno)));
    // Kept open (and so locked) until the process ends.
    const int fd = ::open(join(folder, kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || detail::lock_exclusive(fd, true) != 0) {
        // Saved first, since close and remove_all may overwrite errno.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return fail(fmt::format("{}: {}", folder, std::strerror(e)));
    }
    return folder;
}

std::size_t sweep_ended_run_folders(const std::string& parent) {
    // Collected first, so that nothing is removed while readdir still walks the parent.
    std::vector<std::string> ended;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (!name.starts_with(kPrefix)) continue;
            const std::string folder = join(parent, name);
            const detail::Fd lock(::open(join(folder, kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            // A folder without its lock file was cut short as it was made.
            if (lock && detail::lock_exclusive(lock.get(), false) != 0) continue;
            ended.push_back(folder);
        }
        ::closedir(dir);
    }
    std::size_t removed = 0;
    for (const std::string& folder : ended) {
        std::error_code ec;
        // On failure remove_all returns the largest count, not 0, so `ec` must be tested too.
        if (std::filesystem::remove_all(folder, ec) > 0 && !ec) ++removed;
    }
    return removed;
}

}  // namespace quill::platform
