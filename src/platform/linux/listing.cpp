// Folder listing on Linux: getdents64 for the names, then one statx per
// entry relative to the open folder, never following a symbolic link.
#include "platform/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace quill::platform {
namespace {

constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
// Looking at an automount point must not mount it.
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;
// Folders above this many entries have their entries looked at in parallel.
constexpr std::size_t kParallelStatFrom = 256;

struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Sets the kind; false for the kinds that carry nothing further.
bool set_kind(FolderEntry& entry, unsigned mode) {
    if (S_ISREG(mode)) {
        entry.kind = EntryKind::File;
    } else if (S_ISDIR(mode)) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.kind = EntryKind::Other;
        return false;
    }
    return true;
}

// Cleared once statx turns out to be missing (an old kernel, or a sandbox
// that refuses it); fstatat then serves.
std::atomic<bool> g_have_statx{true};

// Fills size, time, device and kind; false when the entry failed.
bool stat_entry(int dirfd, FolderEntry& entry) {
    if (g_have_statx.load(std::memory_order_relaxed)) {
        struct statx st;
        if (::statx(dirfd, entry.name.c_str(), kStatFlags, kStatMask, &st) == 0) {
            if (set_kind(entry, st.stx_mode)) {
                entry.size = (st.stx_mask & STATX_SIZE) ? st.stx_size : 0;
                entry.mtime = (st.stx_mask & STATX_MTIME) && st.stx_mtime.tv_sec > 0 ? st.stx_mtime.tv_sec : 0;
                entry.device = makedev(st.stx_dev_major, st.stx_dev_minor);
            }
            return true;
        }
        // Without the system call the C library's own fallback refuses our
        // flags with EINVAL, which the real call never does for them.
        if (errno != ENOSYS && errno != EINVAL) return false;
        g_have_statx.store(false, std::memory_order_relaxed);
    }
    struct stat st;
    if (::fstatat(dirfd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return false;
    if (set_kind(entry, st.st_mode)) {
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.mtime = st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0;
        entry.device = st.st_dev;
    }
    return true;
}

std::string open_error_text(int err) {
    char text[256];
    const char* msg = ::strerror_r(err, text, sizeof text);
    return std::string("Couldn't open the folder: ") + msg + ".";
}

// Builds an entry's name, its first member, straight from the record's
// bytes as the entry is made, instead of an empty name made first and then
// overwritten.
struct NameBytes {
    const char* bytes;
    std::size_t length;
    operator std::string() const { return std::string(bytes, length); }
};

// Reads every name of the open folder; kinds that never count are left out
// here already when the file system tells the entry type.
[[gnu::noinline]] void read_names(int fd, std::vector<FolderEntry>& entries) {
    alignas(8) char buf[32 * 1024];
    for (;;) {
        ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // a failure while reading keeps what was read
        }
        if (n == 0) break;
        // Records of short names take about 32 bytes; grow by doubling at least.
        const std::size_t wanted = entries.size() + static_cast<std::size_t>(n) / 32 + 1;
        if (wanted > entries.capacity()) entries.reserve(std::max(wanted, 2 * entries.capacity()));
        for (ssize_t off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            if (is_dot_or_dotdot(d->d_name)) continue;
            switch (d->d_type) {
                case DT_REG:
                case DT_DIR:
                case DT_UNKNOWN:
                    break;
                default:
                    continue;  // links, FIFOs, sockets, devices count nothing
            }
            entries.emplace_back(NameBytes{d->d_name, std::strlen(d->d_name)});
        }
    }
}

}  // namespace

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Lists the folder open as `fd`, which it closes or gives to `held`, into
// `room`.
Result<FolderListing> list_open_folder(int fd, const std::uint64_t* known_device, HeldFolder* held,
                                       std::vector<FolderEntry> room = {}) {
    FdGuard dir{fd};
    if (dir.fd < 0) return fail(open_error_text(errno));
    FolderListing listing;
    room.clear();
    listing.entries = std::move(room);
    if (known_device) {
        listing.device = *known_device;
    } else {
        struct stat own;
        if (::fstat(dir.fd, &own) != 0) return fail(open_error_text(errno));
        listing.device = own.st_dev;
    }

    read_names(dir.fd, listing.entries);

    auto& entries = listing.entries;
    // Looking at an entry needs the right to search the folder, not any
    // right on the entry: when every entry is refused, the folder can be
    // read but not searched, and its names come without any of their facts.
    // An entry that fails is left of the kind that never counts.
    std::atomic<std::size_t> refused{0};
    auto stat_range = [&](std::size_t lo, std::size_t hi) {
        std::size_t here = 0;
        for (std::size_t i = lo; i < hi; ++i) {
            if (stat_entry(dir.fd, entries[i])) continue;
            entries[i].kind = EntryKind::Other;
            if (errno == EACCES) ++here;
        }
        if (here != 0) refused.fetch_add(here, std::memory_order_relaxed);
    };
    if (entries.size() >= kParallelStatFrom) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 64),
                          [&](const tbb::blocked_range<std::size_t>& r) { stat_range(r.begin(), r.end()); });
    } else {
        stat_range(0, entries.size());
    }
    if (!entries.empty() && refused.load(std::memory_order_relaxed) == entries.size())
        return fail(open_error_text(EACCES));

    // Drop failed entries and the kinds that never count, keeping the order.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == EntryKind::Other) continue;
        if (keep != i) entries[keep] = std::move(entries[i]);
        ++keep;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
    if (held) held->hold(std::exchange(dir.fd, -1));
    return listing;
}

// How many folders each thread may hold open. A folder is held by the walk
// that listed it, on its thread, until the walk of its subfolders ends; so
// a thread holds one for each folder it is inside of, and all threads
// together stay within a quarter of the process's descriptor limit.
int held_folder_limit() {
    static const int limit = [] {
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        struct rlimit lim {};
        rlim_t allowed = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) allowed = lim.rlim_cur;
        return static_cast<int>(std::clamp<rlim_t>(allowed / 4 / threads, 1, 64));
    }();
    return limit;
}

// The folders this thread holds open.
thread_local int t_held_folders = 0;

}  // namespace

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        HeldFolder gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (fd_ < 0) return;
    ::close(fd_);
    --t_held_folders;
}

void HeldFolder::hold(int fd) {
    *this = HeldFolder();
    if (t_held_folders < held_folder_limit()) {
        ++t_held_folders;
        fd_ = fd;
        return;
    }
    ::close(fd);
}

Result<FolderListing> list_folder(const std::string& path) {
    return list_open_folder(::open(path.c_str(), kFolderOpenFlags), nullptr, nullptr);
}

Result<FolderListing> list_folder_on_device(const std::string& path, std::uint64_t device) {
    return list_open_folder(::open(path.c_str(), kFolderOpenFlags), &device, nullptr);
}

Result<FolderListing> list_folder_in(const HeldFolder& parent, const std::string& name, const std::string& path,
                                     const std::uint64_t* device, HeldFolder* keep,
                                     std::vector<FolderEntry> room) {
    const int fd = parent ? ::openat(parent.fd(), name.c_str(), kFolderOpenFlags)
                          : ::open(path.c_str(), kFolderOpenFlags);
    return list_open_folder(fd, device, keep, std::move(room));
}

// --- the stream ---------------------------------------------------------------

namespace {
constexpr std::size_t kStreamBuffer = 32 * 1024;

NameType name_type(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return NameType::File;
        case DT_DIR: return NameType::Folder;
        case DT_LNK: return NameType::Link;
        case DT_UNKNOWN: return NameType::Unknown;
        default: return NameType::Other;
    }
}
}  // namespace

FolderStream::FolderStream(int fd) : fd_(fd), buf_(new char[kStreamBuffer]) {}

FolderStream::FolderStream(FolderStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buf_(std::move(other.buf_)), filled_(other.filled_), offset_(other.offset_) {}

FolderStream& FolderStream::operator=(FolderStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        buf_ = std::move(other.buf_);
        filled_ = other.filled_;
        offset_ = other.offset_;
    }
    return *this;
}

FolderStream::~FolderStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<FolderStream, int> FolderStream::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return FolderStream(fd);
}

bool FolderStream::next(StreamedName& out) {
    for (;;) {
        if (offset_ >= filled_) {
            if (fd_ < 0) return false;
            ssize_t n = ::getdents64(fd_, buf_.get(), kStreamBuffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            filled_ = n;
            offset_ = 0;
        }
        auto* d = reinterpret_cast<struct dirent64*>(buf_.get() + offset_);
        offset_ += d->d_reclen;
        if (is_dot_or_dotdot(d->d_name)) continue;
        out.name.assign(d->d_name, std::strlen(d->d_name));
        out.type = name_type(d->d_type);
        return true;
    }
}

std::expected<ItemFacts, int> FolderStream::facts(const std::string& name) const {
    struct statx st;
    if (::statx(fd_, name.c_str(), kStatFlags, kStatMask, &st) != 0) {
        const int err = errno;
        if (err != ENOSYS && err != EINVAL) return std::unexpected(err);
        // Without statx the older call serves.
        struct stat old;
        if (::fstatat(fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
            return std::unexpected(errno);
        st.stx_mode = old.st_mode;
        st.stx_size = static_cast<std::uint64_t>(old.st_size);
        st.stx_mtime.tv_sec = old.st_mtim.tv_sec;
        st.stx_mask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    }
    ItemFacts facts;
    facts.mtime = (st.stx_mask & STATX_MTIME) && st.stx_mtime.tv_sec > 0 ? st.stx_mtime.tv_sec : 0;
    if (S_ISLNK(st.stx_mode)) {
        facts.is_link = true;
        struct stat target;
        facts.is_dir = ::fstatat(fd_, name.c_str(), &target, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(target.st_mode);
    } else if (S_ISDIR(st.stx_mode)) {
        facts.is_dir = true;
    } else {
        facts.size = (st.stx_mask & STATX_SIZE) ? st.stx_size : 0;
    }
    return facts;
}

}  // namespace quill::platform
