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
#include <utility>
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
    std::string folder;
    std::set<std::string> noted;
};

Journal& journal() {
    static Journal* j = new Journal;  // kept until exit, for detached workers
    return *j;
}

// Where the holds of transfer part files are recorded: a folder beside
// this run's journal; empty without a journal.
std::string holds_folder() {
    Journal& j = journal();
    std::lock_guard guard(j.lock);
    return j.file ? join(j.folder, "transfer-parts") : std::string();
}

// A record's name: the FNV-1a hash of its key, in hexadecimal. Two keys
// that share one name only keep each other waiting; the record names its
// key, so one is never read for the other.
std::string hold_name(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return fmt::format("{:016x}", h);
}

// The facts a record holds for `key`: its text is the key and the facts,
// each ended by a NUL byte; anything else (cut short by a kill, another
// key) holds none.
std::string facts_for(int fd, std::string_view key) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
        if (text.size() > (1u << 16)) return {};
    }
    const auto first = text.find('\0');
    if (first == std::string::npos || std::string_view(text).substr(0, first) != key) return {};
    const auto second = text.find('\0', first + 1);
    if (second == std::string::npos || second + 1 != text.size()) return {};
    return text.substr(first + 1, second - first - 1);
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
    j.folder = folder;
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

TransferPartHold::TransferPartHold(TransferPartHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      key_(std::move(other.key_)),
      left_(std::move(other.left_)) {}

TransferPartHold& TransferPartHold::operator=(TransferPartHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        key_ = std::move(other.key_);
        left_ = std::move(other.left_);
    }
    return *this;
}

TransferPartHold::~TransferPartHold() {
    if (fd_ >= 0) ::close(fd_);
}

void TransferPartHold::note(std::string_view facts) {
    if (fd_ < 0) return;
    std::string text = key_;
    text.push_back('\0');
    text.append(facts);
    text.push_back('\0');
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return;
    (void)detail::write_all(fd_, text);
}

void TransferPartHold::finish() {
    if (fd_ < 0) return;
    // Removed while the lock is held: a run that opened the name meanwhile
    // finds, once it has the lock, that the name leads elsewhere.
    if (detail::names_open_file(AT_FDCWD, path_.c_str(), fd_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::optional<TransferPartHold> hold_transfer_part(std::string_view key) {
    TransferPartHold hold;
    hold.key_ = std::string(key);
    const std::string folder = holds_folder();
    if (folder.empty()) return hold;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    hold.path_ = join(folder, hold_name(key));
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(::open(hold.path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        // No record can be kept: the hold guards this run only.
        if (!fd) return hold;
        const int locked = detail::lock_exclusive(fd.get(), false);
        if (locked == EWOULDBLOCK) return std::nullopt;
        if (locked != 0) return hold;
        // The holder before may have finished and removed the name between
        // the opening and the lock.
        if (!detail::names_open_file(AT_FDCWD, hold.path_.c_str(), fd.get())) continue;
        hold.left_ = facts_for(fd.get(), key);
        hold.fd_ = fd.release();
        return hold;
    }
    return hold;
}

}  // namespace quill::platform
