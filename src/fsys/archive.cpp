#include "fsys/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/walk.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

bool ends_with_nocase(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    auto tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (lower(tail[i]) != ending[i]) return false;
    return true;
}

std::vector<std::string_view> split_slashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// One record of the cache of the last archives read.
struct CachedIndex {
    std::string path;
    std::int64_t modified = 0;
    std::uint64_t size = 0;
    std::shared_ptr<const ArchiveIndex> index;
};
constexpr std::size_t kCachedArchives = 6;
// Entry data moves in steps of 1 MiB: progress and stop answer at least
// once per step.
constexpr std::size_t kStep = 1 << 20;
// An index past this many entries, or this many bytes of names, would take
// more memory than any real archive needs.
constexpr std::uint64_t kMostEntries = 2'000'000;
constexpr std::uint64_t kMostNameBytes = 64ull << 20;
ArchiveTestHooks& test_hooks() {
    static ArchiveTestHooks hooks;
    return hooks;
}

std::mutex& cache_lock() {
    static std::mutex lock;
    return lock;
}
std::deque<CachedIndex>& cache() {
    static std::deque<CachedIndex> records;
    return records;
}

// A libarchive reader that frees itself.
struct Reader {
    archive* handle = archive_read_new();
    ~Reader() { archive_read_free(handle); }
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::string error() const {
        const char* text = archive_error_string(handle);
        return text ? text : "unknown error";
    }
};

// Opens the archive with the readers of its kind only.
Result<void> open_reader(Reader& reader, const std::string& path, ArchiveKind kind) {
    archive* a = reader.handle;
    switch (kind) {
    case ArchiveKind::Zip: archive_read_support_format_zip_seekable(a); break;
    case ArchiveKind::SevenZip: archive_read_support_format_7zip(a); break;
    case ArchiveKind::Tar: archive_read_support_format_tar(a); archive_read_support_format_gnutar(a); break;
    case ArchiveKind::TarGz:
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        archive_read_support_filter_gzip(a);
        break;
    case ArchiveKind::TarXz:
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        archive_read_support_filter_xz(a);
        break;
    case ArchiveKind::TarBz2:
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        archive_read_support_filter_bzip2(a);
        break;
    }
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) return fail(reader.error());
    return {};
}

// Code page 437, the characters of the bytes 0x80 to 0xFF: zip entries
// whose names aren't UTF-8 were written in it.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

std::string from_cp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        const char32_t c = b < 0x80 ? b : kCp437High[b - 0x80];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The entry's name as text, cleaned; none when unusable. Stored bytes
// that are UTF-8 are taken as they are; a zip's other names are code page
// 437, any other archive's have their invalid sequences replaced.
std::optional<std::string> entry_name(archive_entry* entry, ArchiveKind kind) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        if (!utf8) return std::nullopt;
        return clean_entry_name(utf8_lossy(utf8));
    }
    if (is_valid_utf8(raw)) return clean_entry_name(raw);
    if (kind == ArchiveKind::Zip) return clean_entry_name(from_cp437(raw));
    return clean_entry_name(utf8_lossy(raw));
}

// Only regular files and folders count; links, devices and the rest don't.
enum class EntryType { File, Folder, Other };
EntryType entry_type(archive_entry* entry) {
    if (archive_entry_hardlink(entry)) return EntryType::Other;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return EntryType::File;
    case AE_IFDIR: return EntryType::Folder;
    default: return EntryType::Other;
    }
}

std::string couldnt_read(std::string_view why) { return fmt::format("This archive couldn't be read: {}", why); }

bool stop_asked(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Reads what is left of the current entry's data and drops it, looking at
// the stop flag at every block. To reach its next entry a compressed tar or
// a 7z must decompress the data in between anyway, and the reader's own skip
// does it in one call nothing can stop; other archives are skipped by a seek.
// An entry the reader can't decompress (an encrypted one) is left to the
// reader's skip as before.
Result<void> pass_over_data(Reader& reader, ArchiveKind kind, const std::atomic<bool>* stop, std::uint64_t& passed) {
    if (kind == ArchiveKind::Zip || kind == ArchiveKind::Tar) return {};
    std::uint64_t next_step = (passed / kStep + 1) * kStep;
    for (;;) {
        if (stop_asked(stop)) return std::unexpected(Error::stopped());
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader.handle, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status == ARCHIVE_FATAL) return fail(couldnt_read(reader.error()));
        if (status < ARCHIVE_WARN) return {};
        passed += size;
        if (passed >= next_step) {
            next_step = (passed / kStep + 1) * kStep;
            if (test_hooks().after_passing) test_hooks().after_passing(passed);
        }
    }
}

// Walks every entry of the archive, calling `visit` with the cleaned name
// and type of each usable one; the visitor may read the entry's data.
// Stops at the first failure of the reader or of the visitor, and with
// "stopped" once `stop` is set (looked at between entries and in every
// step of data passed over).
// Counts an entry the walk passes over, by why.
void count_skipped(archive_entry* entry, bool named, SkippedEntries& skipped) {
    if (archive_entry_hardlink(entry)) ++skipped.hard_links;
    else if (archive_entry_filetype(entry) == AE_IFLNK) ++skipped.symbolic_links;
    else if (entry_type(entry) == EntryType::Other) ++skipped.special_files;
    else if (!named) ++skipped.unsafe_names;
}

// With `skipped`, every entry not handed to `visit` is counted there.
template <class Visit>
Result<void> walk_entries(const std::string& path, ArchiveKind kind, const std::atomic<bool>* stop, Visit&& visit,
                          SkippedEntries* skipped = nullptr) {
    Reader reader;
    if (auto opened = open_reader(reader, path, kind); !opened) return fail(couldnt_read(opened.error().message));
    archive_entry* entry = nullptr;
    std::uint64_t passed = 0;
    while (true) {
        if (stop_asked(stop)) return std::unexpected(Error::stopped());
        int status = archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(couldnt_read(reader.error()));
        auto type = entry_type(entry);
        auto name = entry_name(entry, kind);
        if (type != EntryType::Other && name) {
            if (auto done = visit(reader, entry, *name, type); !done) return done;
        } else if (skipped) {
            count_skipped(entry, name.has_value(), *skipped);
        }
        if (auto passed_over = pass_over_data(reader, kind, stop, passed); !passed_over) return passed_over;
    }
    return {};
}

// The entry data into an open file, 1 MiB at a time with pause and stop.
// An entry that holds more than its header declares (`declared`, when
// known) is damaged or built to fill the disk: it fails there.
Result<void> extract_entry(Reader& reader, int fd, const std::string& destination, std::optional<std::uint64_t> declared,
                           std::span<char> buffer, TransferControl& control) {
    std::uint64_t written = 0;
    while (true) {
        if (!pause_gate(control)) return std::unexpected(Error::stopped());
        la_ssize_t got = archive_read_data(reader.handle, buffer.data(), buffer.size());
        if (got < 0) return fail(couldnt_read(reader.error()));
        if (got == 0) return {};
        written += static_cast<std::uint64_t>(got);
        if (declared && written > *declared)
            return fail(couldnt_read("an entry holds more data than its header says, so the archive is damaged"));
        const char* at = buffer.data();
        auto left = static_cast<std::size_t>(got);
        while (left > 0) {
            auto wrote = ::write(fd, at, left);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return fail(std::strerror(errno));
            }
            at += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        control.bytes_done.fetch_add(static_cast<std::uint64_t>(got));
        if (test_hooks().after_step) test_hooks().after_step(destination, written);
    }
}

std::unexpected<Error> already_there(const std::string& path) {
    return fail(fmt::format("There's already something at {}.", path));
}

// An open folder that closes itself.
struct OpenFolder {
    int fd;
    explicit OpenFolder(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// The nearest item at or above `folder` that is there, when it is no
// folder: what keeps a file's folder from being made.
std::optional<std::string> in_the_way(std::string folder) {
    for (;;) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::nullopt : std::optional(folder);
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        std::string up(parent(folder));
        if (up.empty() || up == folder) return std::nullopt;
        folder = std::move(up);
    }
}

// Where a copy notes what it makes: the copy's own destination and the
// record, when it keeps one.
struct Noting {
    const std::string& root;
    platform::MadeItems* made = nullptr;

    // The place of `path` below the root ("" for the root itself), when
    // the copy keeps a record and the path lies at or below the root.
    std::optional<std::string> place_of(std::string_view path) const {
        if (!made || !path.starts_with(root)) return std::nullopt;
        if (path.size() == root.size()) return std::string();
        if (path[root.size()] != '/') return std::nullopt;
        return std::string(path.substr(root.size()));
    }
};

// Makes the folder `folder` with each missing folder above it, noting those
// it makes below the root.
std::error_code make_folders(const std::string& folder, const Noting& noting) {
    const auto place = noting.place_of(folder);
    std::error_code ec;
    if (!place || place->empty()) {
        std::filesystem::create_directories(folder, ec);
        return ec;
    }
    std::string at = noting.root;
    for (auto piece : split_slashes(std::string_view(*place).substr(1))) {
        at += '/';
        at += piece;
        if (::mkdir(at.c_str(), 0755) == 0) {
            noting.made->note_path(at.substr(noting.root.size()), at);
            continue;
        }
        struct stat st {};
        if (errno != EEXIST) return std::error_code(errno, std::generic_category());
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::file_exists);
    }
    return ec;
}

// Writes one entry to `destination`, making its folder with any missing
// parents. The data goes into a pending file there (platform/file_ops.hpp)
// that takes the destination's name only once complete and never over
// anything: a kill leaves no part of it under that name, and what is there
// already, or what another program writes there meanwhile, stays as it is.
// `taken` tells such a clash of names (also with a file where the
// destination's folder would be) from other failures.
Result<void> write_entry(Reader& reader, archive_entry* entry, const std::string& destination, std::span<char> buffer,
                         TransferControl& control, bool& taken, const Noting& noting) {
    const std::string name = std::string(quill::name(destination));
    set_status(control, name);
    const std::string folder(folder_of(destination));
    (void)make_folders(folder, noting);
    OpenFolder dir(folder);
    if (dir.fd < 0) {
        const int error = errno;
        if (auto obstacle = in_the_way(folder)) {
            taken = true;
            return already_there(*obstacle);
        }
        return fail(fmt::format("{}: {}", destination, std::strerror(error)));
    }
    auto file = platform::PendingFile::make(dir.fd, name, 0644);
    if (!file) return fail(fmt::format("{}: {}", destination, file.error().message));
    std::optional<std::uint64_t> declared;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        declared = static_cast<std::uint64_t>(archive_entry_size(entry));
    if (auto written = extract_entry(reader, file->fd(), destination, declared, buffer, control); !written) return written;
    if (archive_entry_mtime_is_set(entry)) {
        auto modified = archive_entry_mtime(entry);
        if (modified > 0) {
            timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
            ::futimens(file->fd(), times);
        }
    }
    if (test_hooks().before_naming) test_hooks().before_naming(destination);
    const int error = file->give_name(name);
    if (error == EEXIST) {
        taken = true;
        return already_there(destination);
    }
    if (error != 0) return fail(fmt::format("{}: {}", destination, std::strerror(error)));
    if (const auto place = noting.place_of(destination)) noting.made->note(*place, file->fd());
    return {};
}

// Where an entry goes: the destination joined with the entry's name below
// the selection; none when the entry is not part of the selection.
std::optional<Result<std::string>> entry_target(std::string_view name, std::string_view selection,
                                                const std::string& destination) {
    if (selection.empty()) return join_entry_name(destination, name);
    if (name == selection) return Result<std::string>(destination);
    if (name.size() > selection.size() && name.starts_with(selection) && name[selection.size()] == '/')
        return join_entry_name(destination, name.substr(selection.size() + 1));
    return std::nullopt;
}

std::unexpected<Error> no_room(std::uint64_t needed, std::uint64_t free) {
    return fail(fmt::format("There isn't room for it here: it needs {} and only {} is free.", format_size(needed),
                            format_size(free)));
}

// Fails before anything is written when the entries to copy declare more
// bytes than the destination's file system has free.
Result<void> check_room(const ArchiveIndex& index, const ArchiveIndex::Node& selected, const std::string& destination) {
    const std::uint64_t needed = index.file_bytes(selected);
    const auto free = free_room(destination);
    if (free && needed > *free) return no_room(needed, *free);
    return {};
}

std::unexpected<Error> too_many_entries(const std::string& archive) {
    return fail(fmt::format("{} holds more entries than Quillaton can list", display(quill::name(archive))));
}

// The index as it is read: a node is found or made for each piece of a name
// under its parent's node, so a name shares its folders' nodes.
class IndexBuilder {
public:
    IndexBuilder() { index_->nodes.push_back(ArchiveIndex::Node{.is_dir = true}); }

    // The node of `piece` under `parent`, made as an implicit folder when
    // new; none past the index's bounds.
    std::optional<std::uint32_t> child(std::uint32_t parent, std::string_view piece) {
        key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
        key_.append(piece);
        auto [at, made] = by_parent_and_name_.try_emplace(key_, 0);
        if (!made) return at->second;
        auto& nodes = index_->nodes;
        index_->name_bytes += piece.size();
        if (nodes.size() > kMostEntries || index_->name_bytes > kMostNameBytes) return std::nullopt;
        at->second = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(ArchiveIndex::Node{.name = std::string(piece), .parent = parent, .is_dir = true});
        return at->second;
    }

    // The node of a whole cleaned name, with its folders.
    std::optional<std::uint32_t> node(std::string_view name) {
        std::uint32_t at = 0;
        for (auto piece : split_slashes(name)) {
            auto next = child(at, piece);
            if (!next) return std::nullopt;
            at = *next;
        }
        return at;
    }

    ArchiveIndex::Node& operator[](std::uint32_t id) { return index_->nodes[id]; }

    // The finished index: each folder's children in name order.
    std::shared_ptr<ArchiveIndex> finish() {
        by_parent_and_name_ = {};
        auto& nodes = index_->nodes;
        auto& order = index_->children;
        order.resize(nodes.size() - 1);
        for (std::uint32_t id = 1; id < nodes.size(); ++id) order[id - 1] = id;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return nodes[a].parent != nodes[b].parent ? nodes[a].parent < nodes[b].parent : nodes[a].name < nodes[b].name;
        });
        for (std::uint32_t at = 0; at < order.size(); ++at) {
            ArchiveIndex::Node& parent_node = nodes[nodes[order[at]].parent];
            if (parent_node.child_count++ == 0) parent_node.first_child = at;
        }
        return std::move(index_);
    }

private:
    std::shared_ptr<ArchiveIndex> index_ = std::make_shared<ArchiveIndex>();
    // The parent's number in its bytes, then the piece.
    std::unordered_map<std::string, std::uint32_t> by_parent_and_name_;
    std::string key_;
};

}  // namespace

void set_archive_test_hooks(ArchiveTestHooks hooks) { test_hooks() = std::move(hooks); }

SkippedEntries& SkippedEntries::operator+=(const SkippedEntries& more) {
    symbolic_links += more.symbolic_links;
    hard_links += more.hard_links;
    special_files += more.special_files;
    unsafe_names += more.unsafe_names;
    return *this;
}

std::vector<std::string> skipped_entries_texts(const SkippedEntries& skipped, std::string_view done) {
    const struct {
        std::uint64_t count;
        std::string_view one, many;
    } kinds[] = {{skipped.symbolic_links, "symbolic link", "symbolic links"},
                 {skipped.hard_links, "hard link", "hard links"},
                 {skipped.special_files, "special file", "special files"},
                 {skipped.unsafe_names, "entry with an unsafe name", "entries with unsafe names"}};
    std::vector<std::string> texts;
    for (const auto& kind : kinds)
        if (kind.count > 0) texts.push_back(left_out_text(kind.count, kind.one, kind.many, done));
    return texts;
}

std::optional<ArchiveKind> archive_kind(std::string_view name) {
    static constexpr std::pair<std::string_view, ArchiveKind> kEndings[] = {
        {".zip", ArchiveKind::Zip},       {".7z", ArchiveKind::SevenZip},   {".tar", ArchiveKind::Tar},
        {".tar.gz", ArchiveKind::TarGz},  {".tgz", ArchiveKind::TarGz},     {".tar.xz", ArchiveKind::TarXz},
        {".txz", ArchiveKind::TarXz},     {".tar.bz2", ArchiveKind::TarBz2}, {".tbz2", ArchiveKind::TarBz2},
        {".tbz", ArchiveKind::TarBz2},
    };
    for (auto [ending, kind] : kEndings)
        if (ends_with_nocase(name, ending)) return kind;
    return std::nullopt;
}

std::string archive_stem(std::string_view name) {
    static constexpr std::string_view kEndings[] = {".tar.gz", ".tar.xz", ".tar.bz2", ".tgz", ".txz",
                                                    ".tbz2",   ".tbz",    ".tar",     ".zip", ".7z"};
    for (auto ending : kEndings)
        if (name.size() > ending.size() && ends_with_nocase(name, ending))
            return std::string(name.substr(0, name.size() - ending.size()));
    return std::string(name);
}

namespace {

// What a component with an archive ending turns out to be, links followed:
// a regular file is an archive file.
enum class Component : std::uint8_t { File, Folder, Other };

Component component_at(const std::string& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return Component::Other;
    if (S_ISREG(facts.st_mode)) return Component::File;
    return S_ISDIR(facts.st_mode) ? Component::Folder : Component::Other;
}

}  // namespace

bool is_archive_file(const std::string& path) {
    if (!archive_kind(quill::name(path))) return false;
    const auto split = split_archive(path);
    return split && split->inner.empty();
}

std::optional<ArchivePath> split_archive(std::string_view path) {
    if (parse_server_path(path)) return std::nullopt;
    return split_local_archive(path);
}

std::optional<ArchivePath> split_local_archive(std::string_view path) {
    std::string built;
    bool absolute = path.starts_with('/');
    if (absolute) built = "/";
    auto pieces = split_slashes(absolute ? path.substr(1) : path);
    bool first = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        if (piece.empty() || (piece == "." && !(first && !absolute))) continue;
        if (!built.empty() && !built.ends_with('/')) built += '/';
        built += piece;
        first = false;
        if (piece != "." && piece != ".." && archive_kind(piece)) {
            // A folder named like an archive is walked through; nothing
            // lies below a missing item, a device or a pipe.
            const Component here = component_at(built);
            if (here == Component::Folder) continue;
            if (here == Component::Other) return std::nullopt;
            std::string inner;
            for (std::size_t j = i + 1; j < pieces.size(); ++j) {
                if (pieces[j].empty() || pieces[j] == ".") continue;
                if (!inner.empty()) inner += '/';
                inner += pieces[j];
            }
            return ArchivePath{built, inner};
        }
    }
    return std::nullopt;
}

std::optional<std::string> clean_entry_name(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string out;
    for (auto piece : split_slashes(text)) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

const ArchiveIndex::Node* ArchiveIndex::find(std::string_view name) const {
    if (name.empty()) return nullptr;
    const Node* at = &root();
    for (auto piece : split_slashes(name)) {
        auto kids = children_of(*at);
        auto next = std::lower_bound(kids.begin(), kids.end(), piece,
                                     [&](std::uint32_t id, std::string_view n) { return nodes[id].name < n; });
        if (next == kids.end() || nodes[*next].name != piece) return nullptr;
        at = &nodes[*next];
    }
    return at;
}

std::string ArchiveIndex::full_name(const Node& node) const {
    std::vector<const Node*> chain;
    std::size_t length = 0;
    for (const Node* at = &node; at != &root(); at = &nodes[at->parent]) {
        chain.push_back(at);
        length += at->name.size() + 1;
    }
    std::string name;
    name.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!name.empty()) name += '/';
        name += (*it)->name;
    }
    return name;
}

std::uint64_t ArchiveIndex::file_bytes(const Node& node) const {
    if (!node.is_dir) return node.size;
    std::uint64_t total = 0;
    for_each_below(node, [&](std::string_view, const Node& below) {
        if (!below.is_dir) total += below.size;
        return true;
    });
    return total;
}

std::optional<std::uint64_t> free_room(const std::string& destination) {
    std::string probe = destination;
    struct statvfs space {};
    while (::statvfs(probe.c_str(), &space) != 0) {
        probe = std::string(parent(probe));
        if (probe.empty()) return std::nullopt;
    }
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

Result<std::shared_ptr<const ArchiveIndex>> read_archive(const std::string& archive, const ArchiveReadLimits& limits) {
    struct stat facts {};
    if (::stat(archive.c_str(), &facts) != 0) return fail(couldnt_read(std::strerror(errno)));
    std::int64_t modified = facts.st_mtime > 0 ? static_cast<std::int64_t>(facts.st_mtime) : 0;
    auto size = static_cast<std::uint64_t>(facts.st_size);
    {
        std::lock_guard guard(cache_lock());
        for (const auto& record : cache())
            if (paths_equal(record.path, archive) && record.modified == modified && record.size == size)
                return record.index;
    }
    auto kind = archive_kind(std::string(quill::name(archive)));
    if (!kind) return fail("Not an archive");
    if (S_ISDIR(facts.st_mode)) return fail(couldnt_read("it's a folder"));
    IndexBuilder builder;
    std::uint64_t declared = 0;
    auto collected = walk_entries(archive, *kind, limits.stop, [&](Reader&, archive_entry* entry, const std::string& name,
                                                                   EntryType type) -> Result<void> {
        auto id = builder.node(name);
        if (!id) return too_many_entries(archive);
        ArchiveIndex::Node& node = builder[*id];
        node.is_dir = type == EntryType::Folder;
        node.size = 0;
        node.modified = 0;
        if (type == EntryType::File && archive_entry_size_is_set(entry))
            node.size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if (archive_entry_mtime_is_set(entry)) node.modified = std::max<std::int64_t>(archive_entry_mtime(entry), 0);
        if (type == EntryType::File) {
            ++node.times;
            declared += node.size;
            if (limits.room && declared > *limits.room) return no_room(declared, *limits.room);
        }
        return {};
    });
    if (!collected) return std::unexpected(collected.error());
    std::shared_ptr<const ArchiveIndex> index = builder.finish();
    std::lock_guard guard(cache_lock());
    auto& records = cache();
    std::erase_if(records, [&](const CachedIndex& r) { return paths_equal(r.path, archive); });
    records.push_front(CachedIndex{archive, modified, size, index});
    while (records.size() > kCachedArchives) records.pop_back();
    return index;
}

Result<std::vector<ArchiveEntry>> list_archive_folder(const std::string& archive, const std::string& inner,
                                                      const std::atomic<bool>* stop) {
    auto index = read_archive(archive, {.stop = stop});
    if (!index) return std::unexpected(index.error());
    const ArchiveIndex::Node* folder = &(*index)->root();
    if (!inner.empty()) {
        folder = (*index)->find(inner);
        if (!folder || !folder->is_dir) return fail(fmt::format("{} isn't a folder in this archive.", inner));
    }
    std::vector<ArchiveEntry> rows;
    rows.reserve(folder->child_count);
    for (std::uint32_t id : (*index)->children_of(*folder)) {
        const ArchiveIndex::Node& node = (*index)->nodes[id];
        rows.push_back(ArchiveEntry{node.name, node.size, node.modified, node.is_dir});
    }
    return rows;
}

std::optional<ItemFacts> archive_item_meta(const std::string& path) {
    auto split = split_archive(path);
    if (!split || split->inner.empty()) return std::nullopt;
    return archive_entry_facts(split->archive, split->inner);
}

std::optional<ItemFacts> archive_entry_facts(const std::string& archive, const std::string& inner) {
    struct stat facts {};
    if (inner.empty() || ::stat(archive.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    auto index = read_archive(archive);
    if (!index) return std::nullopt;
    const ArchiveIndex::Node* entry = (*index)->find(inner);
    if (!entry) return std::nullopt;
    ItemFacts out;
    out.is_dir = entry->is_dir;
    if (entry->modified > 0) out.modified = entry->modified;
    out.size = (*index)->file_bytes(*entry);
    return out;
}

Result<std::string> read_archive_file(const std::string& archive, const std::string& inner, std::uint64_t limit) {
    auto kind = archive_kind(quill::name(archive));
    if (!kind) return fail("Not an archive");
    auto index = read_archive(archive);
    if (!index) return std::unexpected(index.error());
    const ArchiveIndex::Node* wanted = (*index)->find(inner);
    if (!wanted || wanted->is_dir) return fail(fmt::format("{} isn't a file in this archive.", inner));
    if (wanted->size > limit) return fail(fmt::format("it's {}, too big", format_size(wanted->size)));
    std::string bytes;
    auto walked = walk_entries(archive, *kind, nullptr, [&](Reader& reader, archive_entry*, const std::string& name,
                                                   EntryType type) -> Result<void> {
        if (type != EntryType::File || name != inner) return {};
        // The last entry of a name is the one the index holds.
        bytes.clear();
        char buffer[1 << 15];
        for (;;) {
            la_ssize_t got = archive_read_data(reader.handle, buffer, sizeof buffer);
            if (got < 0) return fail(couldnt_read(reader.error()));
            if (got == 0) break;
            if (bytes.size() + static_cast<std::uint64_t>(got) > limit)
                return fail(fmt::format("it's {}, too big", format_size(bytes.size() + static_cast<std::uint64_t>(got))));
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return bytes;
}

Result<std::string> join_entry_name(const std::string& folder, std::string_view rest) {
    std::string path = folder;
    for (auto piece : split_slashes(rest)) {
        if (!plain_local_name(piece)) return fail(fmt::format("unsafe name in the archive: {}", rest));
        if (!path.ends_with('/')) path += '/';
        path += piece;
    }
    return path;
}

Result<void> copy_out_of_archive(const std::string& source, const std::string& destination, TransferControl& control,
                                 bool destination_made, std::vector<LeftOutEntry>* left_out, platform::MadeItems* made,
                                 SkippedEntries* skipped) {
    auto split = split_archive(source);
    if (!split) return fail("not in an archive");
    auto kind = archive_kind(std::string(quill::name(split->archive)));
    if (!kind) return fail("not an archive");
    const std::string& selection = split->inner;
    // A copy of the whole archive stops reading it once the sizes its
    // headers give pass the room there is.
    ArchiveReadLimits limits{.stop = &control.stopped};
    if (selection.empty()) limits.room = free_room(destination);
    auto index = read_archive(split->archive, limits);
    if (!index) return std::unexpected(index.error());
    const ArchiveIndex::Node* chosen = &(*index)->root();
    if (!selection.empty()) {
        chosen = (*index)->find(selection);
        if (!chosen) return fail(fmt::format("{} isn't in the archive", selection));
    }
    const bool folder_copy = chosen->is_dir;
    const Noting noting{destination, made};
    if (auto room = check_room(**index, *chosen, destination); !room) return room;
    if (folder_copy) {
        if (!destination_made) {
            if (::mkdir(destination.c_str(), 0755) != 0) return fail(fmt::format("{}: {}", destination, std::strerror(errno)));
            if (made) made->note_path("", destination);
        }
        Result<void> folders;
        (*index)->for_each_below(*chosen, [&](std::string_view name, const ArchiveIndex::Node& node) {
            if (!node.is_dir) return true;
            auto target = join_entry_name(destination, name);
            if (!target) {
                folders = std::unexpected(target.error());
                return false;
            }
            const std::error_code ec = make_folders(*target, noting);
            if (ec) folders = fail(fmt::format("{}: {}", *target, ec.message()));
            return !ec;
        });
        if (!folders) return folders;
    }
    // One buffer for the whole copy, left unfilled until the reader fills it.
    std::unique_ptr<char[]> buffer(new char[kStep]);
    // How many times each name the archive holds more than once went by.
    std::unordered_map<const ArchiveIndex::Node*, std::uint32_t> seen;
    return walk_entries(split->archive, *kind, &control.stopped, [&](Reader& reader, archive_entry* entry,
                                                                     const std::string& name, EntryType type) -> Result<void> {
        if (type != EntryType::File) return {};
        // A file whose name a later folder entry took is no file any more.
        const ArchiveIndex::Node* indexed = (*index)->find(name);
        if (!indexed || indexed->is_dir) return {};
        auto target = entry_target(name, selection, destination);
        if (!target) return {};
        if (!*target) return std::unexpected(target->error());
        // Of a name held more than once only the last is written: the later one wins.
        if (indexed->times > 1 && ++seen[indexed] < indexed->times) return {};
        bool taken = false;
        auto written = write_entry(reader, entry, **target, std::span(buffer.get(), kStep), control, taken, noting);
        if (!written && taken && left_out) {
            left_out->push_back(LeftOutEntry{name, written.error().message});
            return {};
        }
        return written;
    }, selection.empty() ? skipped : nullptr);
}

}  // namespace quill
