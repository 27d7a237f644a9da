// Replacing a file by rename on Linux: the target's kind from lstat, the
// part file made with O_EXCL and held under flock until it has been renamed
// (a held file keeps the lock after that).
#include "platform/replace_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/path.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_sync.hpp"
#include "platform/linux/part_lock.hpp"

namespace quill::platform {
namespace {

using detail::lock_exclusive;

bool names_open_file(const std::string& path, int fd) { return detail::names_open_file(AT_FDCWD, path.c_str(), fd); }

// Longest chain of symbolic links followed, as the system's own limit.
constexpr int kMaxLinks = 40;
// How much of the target's name goes into its part file's name, so that
// the part file's name still fits the file system's limit.
constexpr std::size_t kNameKept = 200;
constexpr int kAttempts = 16;

std::unexpected<ReplaceError> system_failure(int code) {
    return std::unexpected(ReplaceError{false, std::error_code(code != 0 ? code : EIO, std::system_category())});
}

std::unexpected<ReplaceError> not_regular() { return std::unexpected(ReplaceError{true, {}}); }

std::string part_file_path(const std::string& target) {
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::string name = std::string(quill::name(target)).substr(0, kNameKept);
    return join(folder_of(target),
                fmt::format(".{}{}{:08x}", name, kPartFileMark, static_cast<std::uint32_t>(random())));
}

// The part file, created new and locked (see create_locked_part).
struct PartFile {
    std::string path;
    int fd = -1;
};

ReplaceResult<PartFile> create_part_file(const std::string& target, std::optional<mode_t> mode) {
    auto part = detail::create_locked_part(AT_FDCWD, [&] { return part_file_path(target); }, 0666, kAttempts);
    if (!part) return system_failure(part.error());
    if (mode) ::fchmod(part->fd.get(), *mode);
    return PartFile{std::move(part->name), part->fd.release()};
}

// The start of this process in Unix seconds; nothing when the system does
// not tell.
std::optional<double> process_start_seconds() {
    std::ifstream stat_file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: fields count from its end.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 (the state) follows the name; the start time is field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index < 22) continue;
        std::ifstream boot_file("/proc/stat");
        std::string line;
        while (std::getline(boot_file, line)) {
            if (!line.starts_with("btime ")) continue;
            const long ticks = ::sysconf(_SC_CLK_TCK);
            if (ticks <= 0) return std::nullopt;
            return std::strtod(line.c_str() + 6, nullptr) + std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// True for the name of a part file of ours: ".{name}", then the mark of a
// save's or of a copy's part file, then eight hexadecimal digits.
bool is_part_file_name(std::string_view name) {
    for (std::string_view mark : {kPartFileMark, kCopyPartMark}) {
        const auto at = name.rfind(mark);
        if (name.size() < 1 + mark.size() + 8 || name.front() != '.' || at == std::string_view::npos ||
            at + mark.size() + 8 != name.size())
            continue;
        bool hex = true;
        for (char c : name.substr(at + mark.size())) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex) return true;
    }
    return false;
}

// The regular file at `path` opened to test its lock (never a device,
// whose opening can act on it); -1 when it can't be.
int open_regular(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
    // Some file systems lock only what is open for writing.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(path.c_str(), O_RDWR | kFlags);
    return fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | kFlags);
}

// True when nobody writes the open file any more: its lock was free (and is
// now taken), or, on a file system without locks, it was last changed
// before this process started (`started` is looked up once, when needed).
bool writer_gone(int fd, std::optional<std::optional<double>>& started) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int locked = lock_exclusive(fd, false);
    if (locked == 0) return true;
    if (locked == EWOULDBLOCK) return false;
    if (!started) started = process_start_seconds();
    const double changed = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    return *started && changed < **started;
}

}  // namespace

std::string ReplaceError::text(std::string_view path) const {
    return not_regular ? fmt::format("{} is not a regular file", path) : code.message();
}

std::string ReplaceError::reason() const { return not_regular ? "it is not a regular file" : code.message(); }

ReplaceResult<std::string> replace_target(const std::string& path) {
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) return current;  // a new file
            return system_failure(errno);
        }
        if (S_ISREG(st.st_mode)) return current;
        if (!S_ISLNK(st.st_mode)) return not_regular();
        if (links >= kMaxLinks) return system_failure(ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return system_failure(errno);
        if (static_cast<std::size_t>(n) >= link.size()) return system_failure(ENAMETOOLONG);
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) return system_failure(ENOENT);
        if (link.front() == '/') {
            current = std::move(link);
        } else {
            current = join(folder_of(current), link);
        }
    }
}

ReplaceResult<void> replace_file(const std::string& path, const ContentWriter& write) {
    auto target = replace_target(path);
    if (!target) return std::unexpected(target.error());
    std::optional<mode_t> mode;
    if (struct stat st {}; ::stat(target->c_str(), &st) == 0) mode = st.st_mode & 0777;

    auto part = create_part_file(*target, mode);
    if (!part) return std::unexpected(part.error());
    std::FILE* file = ::fdopen(part->fd, "wb");
    if (!file) {
        const int code = errno;
        ::unlink(part->path.c_str());
        ::close(part->fd);
        return system_failure(code);
    }
    auto give_up = [&](std::unexpected<ReplaceError> error) {
        ::unlink(part->path.c_str());
        std::fclose(file);
        return error;
    };
    if (const std::error_code code = write(file)) return give_up(system_failure(code.value()));
    if (const std::error_code code = sync_file(file)) return give_up(system_failure(code.value()));
    // The target may have changed kind while the contents were written.
    if (auto again = replace_target(path); !again) return give_up(std::unexpected(again.error()));
    // The lock is held until the part file has taken the target's name.
    if (::rename(part->path.c_str(), target->c_str()) != 0) return give_up(system_failure(errno));
    // The contents reached the disk before the rename; closing only lets go.
    std::fclose(file);
    return {};
}

ReplaceResult<void> replace_file_contents(const std::string& path, std::string_view bytes) {
    return replace_file(path, [bytes](std::FILE* file) -> std::error_code {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return {errno != 0 ? errno : EIO, std::system_category()};
        return {};
    });
}

std::size_t remove_stale_part_files(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::optional<std::optional<double>> started;  // looked up when first needed
    std::size_t removed = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (!is_part_file_name(entry->d_name)) continue;
        const std::string path = join(folder, entry->d_name);
        const int fd = open_regular(path);
        if (fd < 0) continue;
        // Removed by name only while the name still leads to the file looked
        // at: a writer may have renamed it over its target meanwhile.
        if (writer_gone(fd, started) && names_open_file(path, fd) && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::error_code> HeldFile::read(std::size_t limit) const {
    auto failure = [](int code) { return std::unexpected(std::error_code(code, std::system_category())); };
    if (fd_ < 0) return failure(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return failure(errno);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return failure(EFBIG);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void HeldFile::remove() {
    if (fd_ < 0) return;
    if (names_open_file(path_, fd_)) ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

ReplaceResult<HeldFile> write_held_file(const std::string& path, std::string_view bytes) {
    auto part = create_part_file(path, std::nullopt);
    if (!part) return std::unexpected(part.error());
    auto give_up = [&](int code) {
        ::unlink(part->path.c_str());
        ::close(part->fd);
        return system_failure(code);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(part->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up(errno);
        done += static_cast<std::size_t>(n);
    }
    if (const std::error_code code = sync_descriptor(part->fd)) return give_up(code.value());
    if (::renameat2(AT_FDCWD, part->path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the no-replace rename: a hard link never
        // replaces either.
        if (errno != EINVAL || ::link(part->path.c_str(), path.c_str()) != 0) return give_up(errno);
        ::unlink(part->path.c_str());
    }
    if (const std::error_code code = sync_folder(std::string(folder_of(path)))) {
        ::unlink(path.c_str());
        ::close(part->fd);
        return system_failure(code.value());
    }
    return HeldFile(path, part->fd);
}

std::optional<HeldFile> take_abandoned_file(const std::string& path) {
    const int fd = open_regular(path);
    if (fd < 0) return std::nullopt;
    std::optional<std::optional<double>> started;
    if (writer_gone(fd, started) && names_open_file(path, fd)) return HeldFile(path, fd);
    ::close(fd);
    return std::nullopt;
}

}  // namespace quill::platform
