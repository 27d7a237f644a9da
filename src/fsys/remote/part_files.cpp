#include "fsys/remote/part_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "platform/part_journal.hpp"

namespace quill {

std::string TransferControl::status() const {
    std::lock_guard guard(status_lock_);
    return status_;
}

void set_status(TransferControl& control, std::string_view text) {
    std::lock_guard guard(control.status_lock_);
    control.status_.assign(text);
}

bool pause_gate(TransferControl& control) {
    while (control.paused.load() && !control.stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !control.stopped.load();
}

void take_back_bytes(TransferControl& control, std::uint64_t bytes) {
    std::uint64_t now = control.bytes_done.load();
    while (!control.bytes_done.compare_exchange_weak(now, now - std::min(now, bytes))) {
    }
}

namespace {

std::atomic<std::int64_t> g_retry_unit_ms{1000};

RemoteError errno_error(std::string_view what) {
    const int e = errno;
    return error_from_errno(e, what.empty() ? std::string(std::strerror(e)) : fmt::format("{}: {}", what, std::strerror(e)));
}

RemoteError stop_error() { return RemoteError{RemoteErrorKind::Interrupted, "stopped"}; }

// Part files that a transfer is writing right now: a second job to the
// same destination, in this run or another, is refused rather than let
// the two write one part file between them. The hold's record keeps what
// the writer noted of its source, for a later copy to read once the
// writer has ended (failed, or killed).
class PartClaim {
public:
    explicit PartClaim(std::string key) : key_(std::move(key)) {
        {
            std::lock_guard g(lock());
            held_ = claimed().insert(key_).second;
        }
        if (!held_) return;
        if (auto hold = platform::hold_transfer_part(key_)) {
            hold_ = std::move(*hold);
        } else {
            std::lock_guard g(lock());
            claimed().erase(key_);
            held_ = false;
        }
    }
    ~PartClaim() {
        if (!held_) return;
        hold_ = platform::TransferPartHold();
        std::lock_guard g(lock());
        claimed().erase(key_);
    }
    PartClaim(const PartClaim&) = delete;
    PartClaim& operator=(const PartClaim&) = delete;
    bool held() const { return held_; }
    // What the part file's writer before noted, when it has ended.
    const std::string& left() const { return hold_.left(); }
    void note(std::string_view facts) { hold_.note(facts); }
    // The part file took its name or went: nothing of it is left to carry on.
    void finish() { hold_.finish(); }

private:
    static std::mutex& lock() {
        static std::mutex* m = new std::mutex;  // kept until exit
        return *m;
    }
    static std::set<std::string>& claimed() {
        static auto* s = new std::set<std::string>;
        return *s;
    }
    std::string key_;
    bool held_ = false;
    platform::TransferPartHold hold_;
};

std::unexpected<RemoteError> busy(std::string_view destination) {
    return remote_fail(RemoteErrorKind::AlreadyExists,
                       fmt::format("{}{} is under way, so this one was left out to keep the two from mixing. Copy "
                                   "it again once that one is done.",
                                   kBusyDestination, destination));
}

// Reads a local file from its current position.
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return std::unexpected(errno_error(""));
        }
    }

private:
    int fd_;
};

class EmptySource final : public ByteSource {
public:
    RemoteResult<std::size_t> read(std::span<std::byte>) override { return std::size_t{0}; }
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    // Refuses the bytes that would take the file past `limit`, from a file
    // that holds `start` bytes already: a server that sends more than it
    // announced is stopped there, not written whole.
    FileSink(int fd, std::uint64_t start, std::uint64_t limit) : fd_(fd), at_(start), limit_(limit) {}
    // The size the file would have reached when a write was refused.
    std::optional<std::uint64_t> overrun() const { return overrun_; }
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        if (limit_ && at_ + bytes.size() > *limit_) {
            overrun_ = at_ + bytes.size();
            return remote_fail(RemoteErrorKind::InvalidData, "more bytes than announced");
        }
        at_ += bytes.size();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(errno_error(""));
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t at_ = 0;
    std::optional<std::uint64_t> limit_;
    std::optional<std::uint64_t> overrun_;
};

// What a transfer notes of its local source as it begins (size, time to
// the nanosecond, device and file number, path), to tell later that a
// part file was written from this source as it still is.
std::string local_facts(const std::string& path, const struct stat& s) {
    return fmt::format("{} {}.{:09} {}:{} {}", s.st_size, s.st_mtim.tv_sec, s.st_mtim.tv_nsec, s.st_dev, s.st_ino, path);
}

std::function<void(std::uint64_t)> g_chunk_hook;

// The bytes of one file that count in the job's figure, kept equal to
// what its part file holds.
struct Tally {
    TransferControl& control;
    std::uint64_t counted = 0;
    void bring_to(std::uint64_t offset) {
        if (offset > counted) control.bytes_done.fetch_add(offset - counted);
        else take_back_bytes(control, counted - offset);
        counted = offset;
    }
    ProgressFn progress() {
        return [this](std::uint64_t chunk) {
            counted += chunk;
            control.bytes_done.fetch_add(chunk);
            if (g_chunk_hook) g_chunk_hook(chunk);
            return pause_gate(control);
        };
    }
};

// Not base/path's parent and name: "/a" gives the folder "" here, so that
// "{folder}/" spells the root once.
std::pair<std::string, std::string> folder_and_name(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {"", std::string(path)};
    return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// Whether an attempt's failure gets another attempt; logs the retry line.
bool retried(const ServerPath& server, std::string_view path, const RemoteError& error, std::uint32_t attempt) {
    if (attempt >= 3 || is_final_kind(error.kind)) return false;
    log_connection_event(server, 1,
                         fmt::format("{}: {} (trying again, {} of {})", path, remote_error_text(error), attempt + 1, 3));
    return true;
}

void remove_server_file(const ServerPath& server, const std::string& path) {
    (void)with_reconnect<void>(server, [&](RemoteFs& fs) { return fs.remove_file(path); });
}

// What the refusal of a file that doesn't fit says: the room it needs
// (beyond what its part file holds) and the room there is; a part file
// that holds bytes is named with them, for a later try.
std::string no_room_text(std::string_view where, std::string_view name, std::uint64_t size, std::uint64_t held,
                         std::uint64_t available, std::string_view part, std::string_view held_verb) {
    const std::string refusal = fmt::format("There isn't room {} for {}", where, name);
    if (held == 0)
        return fmt::format("{}: it needs {} and only {} is free", refusal, format_size(size), format_size(available));
    return fmt::format("{}: it needs {} more and only {} is free; the {} already {} stay in {} for a later try", refusal,
                       format_size(size - held), format_size(available), format_size(held), held_verb, part);
}

// The room this thread last heard a server folder has, less what it sent
// there since: a file that fits that estimate goes without asking again,
// so a folder of many files costs one question. A refusal is only ever
// made on a fresh answer.
struct RoomEstimate {
    std::string folder;  // the server's root and the folder
    std::uint64_t available = 0;
};
thread_local std::optional<RoomEstimate> t_room;

// Whether a file needing `needed` more bytes fits in the server folder by
// what the server tells; nothing where it doesn't tell.
std::optional<std::pair<bool, std::uint64_t>> fits_on_server(RemoteFs& fs, const ServerPath& server,
                                                              const std::string& folder, std::uint64_t needed) {
    const std::string key = server.root_text() + folder;
    if (t_room && t_room->folder == key && t_room->available >= needed) {
        t_room->available -= needed;
        return std::pair{true, t_room->available};
    }
    const auto space = fs.free_space(folder.empty() ? "/" : folder);
    if (!space) {
        t_room.reset();
        return std::nullopt;
    }
    t_room = RoomEstimate{key, space->available};
    const bool fits = space->available >= needed;
    if (fits) t_room->available -= needed;
    return std::pair{fits, space->available};
}

// A write refused without a reason the protocol can carry (SFTP servers
// answer a full disk with a bare "Failure") is a lack of room when the
// server counts less room than the rest of the file needs: trying again
// can't help, so the refusal says so, with what the part file holds. An
// empty part file holds nothing to continue and goes.
std::optional<RemoteError> no_room(RemoteFs& fs, const ServerPath& server, const std::string& destination,
                                   const std::string& part, std::uint64_t size, const RemoteError& failure) {
    if (failure.kind != RemoteErrorKind::Other && failure.kind != RemoteErrorKind::StorageFull) return std::nullopt;
    if (!fs.is_alive()) return std::nullopt;
    const auto [folder, name] = folder_and_name(destination);
    const auto space = fs.free_space(folder.empty() ? "/" : folder);
    if (!space) return std::nullopt;
    auto had = fs.stat(part);
    const bool is_file = had && !had->is_dir && !had->is_link;
    const std::uint64_t held = is_file ? std::min(had->size, size) : 0;
    if (space->available >= size - held) return std::nullopt;
    if (held == 0 && is_file) (void)fs.remove_file(part);
    t_room.reset();
    return RemoteError{RemoteErrorKind::StorageFull,
                       no_room_text(fmt::format("on {}", server.host), utf8_lossy(name), size, held, space->available,
                                    utf8_lossy(folder_and_name(part).second), "sent")};
}

// The file this thread sent last, with the server's facts of it from the
// size check, for the undo record of the job that sent it.
struct SentFacts {
    std::string root, path;
    RemoteMeta meta;
};
thread_local std::optional<SentFacts> t_sent;

// The files this thread sent while a SentFilesCheck lives, for its look.
}  // namespace

struct SentFilesCheck::SentFile {
    ServerPath server;
    std::string path;
    RemoteMeta meta;
};

namespace {

using SentFile = SentFilesCheck::SentFile;
thread_local SentFilesCheck* t_to_check = nullptr;

// Why the server's facts of a file under its final name aren't those of
// the file sent; nothing when they are. A server that doesn't give the
// part file's time as it arrives (WebDAV) is judged by the size alone.
std::optional<std::string> not_as_sent(const std::string& destination, const RemoteMeta& sent, const RemoteMeta& there) {
    if (!there.is_dir && there.size == sent.size && (sent.modified == 0 || there.modified == sent.modified))
        return std::nullopt;
    return fmt::format("{} changed on the server as it took its name ({} sent, {} there now); another copy may be "
                       "writing it",
                       destination, format_size(sent.size), format_size(there.is_dir ? 0 : there.size));
}

// The upload this thread does next, when its caller announced it: its
// part file may be opened as the file before it takes its name.
struct NextUpload {
    std::string root, part;
    std::string local;  // the local file it sends, where the caller said
};

// What the upload of a local file reads of it, to tell that a part file
// sent ahead holds the file as it still is.
struct LocalStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    static LocalStamp of(const struct stat& s) { return LocalStamp{s.st_dev, s.st_ino, s.st_size, s.st_mtim}; }
    bool operator==(const LocalStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A part file sent whole ahead of its upload: the server's facts of it and
// the local file's as it was sent.
struct SentAhead {
    RemoteMeta meta;
    LocalStamp local;
};
thread_local std::optional<NextUpload> t_next;

// A part file opened ahead for the upload that comes next, claimed from
// before its opening until that upload is done; let go (and, still empty,
// removed) unless that upload takes it.
struct OpenedAhead {
    ServerPath server;
    std::string part;
    std::unique_ptr<PartClaim> claim;
    std::unique_ptr<OpenedUpload> opened;
    std::optional<SentAhead> sent;
};
thread_local std::optional<OpenedAhead> t_ahead;

void let_go_of_ahead() {
    if (!t_ahead) return;
    OpenedAhead ahead = std::move(*t_ahead);
    t_ahead.reset();
    ahead.opened.reset();
    // One sent whole goes too: it holds only what this job sent.
    const std::uint64_t held = ahead.sent ? ahead.sent->meta.size : 0;
    if (auto conn = connection_for(ahead.server)) {
        if (auto there = (*conn)->stat(ahead.part); there && !there->is_dir && !there->is_link && there->size == held) {
            if ((*conn)->remove_file(ahead.part) && ahead.claim) ahead.claim->finish();
        }
    }
    ahead.claim.reset();
}

// What was opened ahead for `part` on `server`, once, with its claim;
// anything else opened ahead is let go.
OpenedAhead take_opened_ahead(const ServerPath& server, const std::string& part) {
    if (t_ahead && t_ahead->server.root_text() == server.root_text() && t_ahead->part == part) {
        OpenedAhead ahead = std::move(*t_ahead);
        t_ahead.reset();
        return ahead;
    }
    let_go_of_ahead();
    return {};
}

std::function<void(std::string_view)> g_before_naming;

// The largest file whose whole part file goes beside the rename before it.
constexpr off_t kSentBesideLimit = 1 << 20;

// Where the server sends a request beside a rename, the complete part file
// takes its name as the next upload's small file goes whole into its part
// file, which is kept for that upload (and removed unless it arrived
// whole). Nothing when that doesn't apply here.
std::optional<RemoteResult<void>> rename_beside_next(const ServerPath& server, const std::string& part,
                                                     const std::string& destination, const NextUpload& next,
                                                     std::unique_ptr<PartClaim>& claim, TransferControl& control) {
    if (next.local.empty()) return std::nullopt;
    auto conn = connection_for(server);
    if (!conn || !(*conn)->sends_beside_rename()) return std::nullopt;
    const int fd = ::open(next.local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat source {};
    if (::fstat(fd, &source) != 0 || !S_ISREG(source.st_mode) || source.st_size > kSentBesideLimit) {
        ::close(fd);
        return std::nullopt;
    }
    FileSource reader(fd);
    // Its bytes count once its upload takes them.
    const ProgressFn keep_going = [&control](std::uint64_t) { return pause_gate(control); };
    const auto size = static_cast<std::uint64_t>(source.st_size);
    // The mode and time its own upload would give a new file.
    const std::int64_t mtime = source.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(source.st_mtim.tv_sec) : 0;
    RenameSending both = (*conn)->rename_and_send(part, destination, next.part, reader, size, keep_going,
                                                  source.st_mode & 0777, mtime);
    ::close(fd);
    if (both.sent && both.sent->size == size)
        t_ahead = OpenedAhead{server, next.part, std::move(claim), nullptr, SentAhead{*both.sent, LocalStamp::of(source)}};
    else
        remove_server_file(server, next.part);
    return std::move(both.renamed);
}

// The complete part file takes its name; the upload announced next has its
// part file opened in the same round trip where the server allows, or sent
// whole beside the rename.
RemoteResult<void> name_part(const ServerPath& server, const std::string& part, const std::string& destination,
                             TransferControl& control) {
    if (g_before_naming) g_before_naming(destination);
    const std::optional<NextUpload> next = std::exchange(t_next, std::nullopt);
    let_go_of_ahead();
    // The next part file is claimed before it is opened, so that no other
    // copy in this program is writing it as it is emptied.
    std::unique_ptr<PartClaim> claim;
    if (next && next->root == server.root_text() && next->part != part) {
        claim = std::make_unique<PartClaim>(next->root + next->part);
        if (!claim->held()) claim.reset();
    }
    if (!claim) return with_reconnect<void>(server, [&](RemoteFs& fs) { return fs.rename(part, destination); });
    if (auto beside = rename_beside_next(server, part, destination, *next, claim, control)) return std::move(*beside);
    return with_reconnect<void>(server, [&](RemoteFs& fs) {
        RenameOpening both = fs.rename_and_open(part, destination, next->part);
        if (both.next && claim) t_ahead = OpenedAhead{server, next->part, std::move(claim), std::move(both.next)};
        return std::move(both.renamed);
    });
}

}  // namespace

void announce_next_upload(const ServerPath& server, std::string_view destination, std::string_view local) {
    t_next = NextUpload{server.root_text(), server_part_path(destination), std::string(local)};
}

void forget_next_upload() { t_next.reset(); }

void clear_next_upload() {
    t_next.reset();
    let_go_of_ahead();
}

void set_before_naming_hook(std::function<void(std::string_view destination)> hook) {
    g_before_naming = std::move(hook);
}

void set_chunk_hook(std::function<void(std::uint64_t chunk)> hook) { g_chunk_hook = std::move(hook); }

std::optional<RemoteMeta> take_sent_facts(const ServerPath& server, std::string_view destination) {
    if (!t_sent || t_sent->root != server.root_text() || t_sent->path != destination) return std::nullopt;
    RemoteMeta meta = t_sent->meta;
    t_sent.reset();
    return meta;
}

bool is_stop(const RemoteError& error, const TransferControl& control) {
    return control.stopped.load() || (error.kind == RemoteErrorKind::Interrupted && error.text == "stopped");
}

void set_retry_unit(std::chrono::milliseconds unit) { g_retry_unit_ms = unit.count(); }

bool retry_wait(std::uint32_t attempt, TransferControl& control) {
    const auto unit = std::chrono::milliseconds(g_retry_unit_ms.load());
    const auto deadline = std::chrono::steady_clock::now() + unit * (1 << std::min<std::uint32_t>(attempt, 4));
    const auto step = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(100), unit);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!pause_gate(control)) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - std::chrono::steady_clock::now()));
    }
    return pause_gate(control);
}

bool is_final_kind(RemoteErrorKind kind) {
    switch (kind) {
        case RemoteErrorKind::NotFound:
        case RemoteErrorKind::PermissionDenied:
        case RemoteErrorKind::AlreadyExists:
        case RemoteErrorKind::NotADirectory:
        case RemoteErrorKind::IsADirectory:
        case RemoteErrorKind::DirectoryNotEmpty:
        case RemoteErrorKind::ReadOnlyFilesystem:
        case RemoteErrorKind::InvalidInput:
        case RemoteErrorKind::InvalidData:
        case RemoteErrorKind::StorageFull:
        case RemoteErrorKind::QuotaExceeded:
        case RemoteErrorKind::FileTooLarge:
        case RemoteErrorKind::Interrupted:
        case RemoteErrorKind::Unsupported: return true;
        default: return false;
    }
}

std::string server_part_path(std::string_view destination) {
    auto [folder, name] = folder_and_name(destination);
    return fmt::format("{}/.{}.vornik-part", folder, name);
}

std::string server_old_path(std::string_view destination) {
    auto [folder, name] = folder_and_name(destination);
    return fmt::format("{}/.{}.old.vornik-part", folder, name);
}

std::string local_part_path(std::string_view destination) {
    std::string_view trimmed = destination;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    auto [folder, name] = folder_and_name(trimmed);
    if (name.empty()) name = "file";
    if (folder.empty() && trimmed.starts_with('/')) folder = "";
    return fmt::format("{}{}.{}.vornik-part", folder, folder.empty() && !trimmed.starts_with('/') ? "" : "/", name);
}

std::string unique_number() {
    static std::atomic<std::uint64_t> counter{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    return std::to_string(ns ^ static_cast<std::uint64_t>(::getpid()) ^ (counter.fetch_add(1) << 48));
}

namespace {

// The upload itself, once its part file is claimed. `opening` (for a
// destination found free) is what open_for_upload found and opened;
// `ahead` the part file sent whole ahead of it, which serves while the
// local file is as it was sent, and else is written afresh.
// `refuse_newcomer`: something that took the destination's name after it
// was found free is left as it is, and the upload fails with
// kTakenMeanwhileStart, its part file removed.
RemoteResult<void> upload_claimed(PartClaim& claim, const std::string& local, const ServerPath& server,
                                  const std::string& destination, TransferControl& control, bool* replaced,
                                  bool destination_free, UploadOpening* opening, bool refuse_newcomer = false,
                                  const std::optional<SentAhead>& ahead = std::nullopt) {
    if (replaced) *replaced = false;
    t_sent.reset();
    set_status(control, utf8_lossy(std::string(quill::name(local))));
    const std::string part = server_part_path(destination);
    struct stat source {};
    if (::stat(local.c_str(), &source) != 0) {
        auto gone = errno_error(utf8_lossy(local));
        if (ahead) remove_server_file(server, part);
        return std::unexpected(std::move(gone));
    }
    const auto size = static_cast<std::uint64_t>(source.st_size);
    const std::int64_t mtime = source.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(source.st_mtim.tv_sec) : 0;
    // A part file whose writer ended without finishing it (a kill leaves
    // no time on it) is carried on when that writer began with this very
    // source, unchanged since.
    const std::string facts = local_facts(local, source);
    const bool same_source_as_before = claim.left() == facts;
    claim.note(facts);
    auto drop_part = [&] {
        remove_server_file(server, part);
        claim.finish();
    };

    // A file being replaced hands its permissions on: the part file gets
    // them before any byte is sent, so a private file never lies open.
    std::optional<std::uint32_t> kept_mode;
    bool existed = false;
    if (!destination_free) {
        if (auto there = with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(destination); })) {
            existed = true;
            if (!there->is_dir && !there->is_link && there->permissions) kept_mode = *there->permissions & 07777;
        }
    }

    // The part file was made private while it fills. A new file takes the
    // local file's own permissions (its read, write and run bits), as
    // command-line SFTP clients give it; a replaced one already has the old
    // file's. Its time is set before the size check, so that the check's
    // facts are the file's as it takes its name.
    const std::optional<std::uint32_t> settle_mode =
        kept_mode ? std::nullopt : std::optional<std::uint32_t>(source.st_mode & 0777);
    Tally tally{control};
    RemoteResult<RemoteMeta> arrived = remote_fail(RemoteErrorKind::Other, "not sent");
    const bool sent_ahead = ahead && !kept_mode && ahead->local == LocalStamp::of(source);
    if (sent_ahead) {
        tally.bring_to(size);
        arrived = ahead->meta;
    }
    for (std::uint32_t n = 0; !sent_ahead; ++n) {
        std::uint64_t offset = 0;
        auto conn = connection_for(server);
        std::optional<RemoteMeta> had;
        std::unique_ptr<OpenedUpload> opened;
        if (n == 0 && opening) {
            if (opening->part) had = *opening->part;
            opened = std::move(opening->opened);
        } else if (conn) {
            if (auto now = (*conn)->stat(part)) had = std::move(*now);
        }
        if (had && !had->is_dir && had->size <= size &&
            (n > 0 || same_source_as_before || (mtime > 0 && had->modified == mtime)))
            offset = had->size;
        // What was opened ahead is used only where it ends: a part file
        // that was there and can't be continued is emptied by a new open.
        if (opened && offset != (had ? had->size : 0)) opened.reset();
        // The room is looked at before anything is written, where the
        // server tells it.
        if (n == 0 && conn && size > offset) {
            const auto [folder, name] = folder_and_name(destination);
            if (auto fits = fits_on_server(**conn, server, folder, size - offset); fits && !fits->first) {
                const bool made_here = opened != nullptr && !had;
                opened.reset();
                if (made_here) drop_part();
                return remote_fail(RemoteErrorKind::StorageFull,
                                   no_room_text(fmt::format("on {}", server.host), utf8_lossy(name), size, offset,
                                                fits->second, utf8_lossy(folder_and_name(part).second), "sent"));
            }
        }
        tally.bring_to(offset);
        auto attempt = [&]() -> RemoteResult<RemoteMeta> {
            if (!conn) return std::unexpected(conn.error());
            RemoteFs& fs = **conn;
            if (kept_mode && offset == 0) {
                if (!fs.stat(part)) {
                    EmptySource nothing;
                    if (auto made = fs.upload(part, nothing, 0, [](std::uint64_t) { return true; }); !made)
                        return std::unexpected(made.error());
                }
                (void)fs.set_permissions(part, *kept_mode);
            }
            const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return std::unexpected(errno_error(utf8_lossy(local)));
            FileSource reader(fd);
            RemoteResult<RemoteMeta> sent = remote_fail(RemoteErrorKind::Other, "not sent");
            bool from_start = offset == 0;
            if (!from_start) {
                if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
                    auto e = errno_error(utf8_lossy(local));
                    ::close(fd);
                    return std::unexpected(e);
                }
                log_connection_event(server, 0, fmt::format("Continuing {} from {}", destination, format_size(offset)));
                sent = fs.upload_and_settle(part, offset, reader, size - offset, tally.progress(), settle_mode, mtime,
                                            std::move(opened));
                from_start = !sent && sent.error().kind == RemoteErrorKind::Unsupported;
            }
            if (from_start) {
                if (::lseek(fd, 0, SEEK_SET) < 0) {
                    auto e = errno_error(utf8_lossy(local));
                    ::close(fd);
                    return std::unexpected(e);
                }
                tally.bring_to(0);
                sent = fs.upload_and_settle(part, 0, reader, size, tally.progress(), settle_mode, mtime,
                                            std::move(opened));
            }
            ::close(fd);
            return sent;
        };
        arrived = attempt();
        if (arrived) break;
        if (is_stop(arrived.error(), control)) {
            drop_part();
            return std::unexpected(stop_error());
        }
        RemoteError failure = arrived.error();
        if (conn) {
            if (auto full = no_room(**conn, server, destination, part, size, failure)) failure = std::move(*full);
        }
        const bool again = retried(server, destination, failure, n);
        if (again) forget_connection(server);
        if (mtime > 0) {
            if (auto c = connection_for(server)) (void)(*c)->set_modified(part, mtime);
        }
        if (!again) return std::unexpected(std::move(failure));
        if (!retry_wait(n, control)) {
            drop_part();
            return std::unexpected(stop_error());
        }
    }

    if (arrived->size != size) {
        drop_part();
        return remote_fail(RemoteErrorKind::InvalidData,
                           fmt::format("{} reached the server as {} but is {} here; it may have changed while it was "
                                       "copied",
                                       destination, format_size(arrived->size), format_size(size)));
    }
    auto named = name_part(server, part, destination, control);
    if (!named) {
        // Most servers won't rename onto an existing file: the old one
        // steps aside, the part takes its name, and the old one is only
        // deleted once that worked. One that turned up after the job
        // looked hands on its permissions here.
        auto there = with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(destination); });
        if (!there) return named;
        if (refuse_newcomer) {
            drop_part();
            return remote_fail(RemoteErrorKind::AlreadyExists, fmt::format("{}{}.", kTakenMeanwhileStart, destination));
        }
        if (!kept_mode && !there->is_dir && !there->is_link && there->permissions) {
            (void)with_reconnect<void>(server, [&](RemoteFs& fs) {
                return fs.set_permissions(part, *there->permissions & 07777);
            });
            if (auto now = with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(part); })) arrived = now;
        }
        const std::string old = server_old_path(destination);
        remove_server_file(server, old);
        if (auto aside = with_reconnect<void>(server, [&](RemoteFs& fs) { return fs.rename(destination, old); }); !aside)
            return aside;
        if (auto swapped = with_reconnect<void>(server, [&](RemoteFs& fs) { return fs.rename(part, destination); });
            !swapped) {
            (void)with_reconnect<void>(server, [&](RemoteFs& fs) { return fs.rename(old, destination); });
            return swapped;
        }
        remove_server_file(server, old);
        existed = true;
    }
    claim.finish();
    if (replaced) *replaced = existed;
    t_sent = SentFacts{server.root_text(), destination, *arrived};
    // Done only when the server's file under the final name is the one
    // this job sent: another computer's copy may write the same part file.
    if (t_to_check) {
        t_to_check->add(SentFile{server, destination, *arrived});
        return {};
    }
    auto named_facts = with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(destination); });
    // (A look that failed for another reason can't tell.)
    if (!named_facts && named_facts.error().kind == RemoteErrorKind::NotFound)
        return std::unexpected(named_facts.error());
    if (!named_facts) return {};
    if (auto changed = not_as_sent(destination, *arrived, *named_facts)) {
        t_sent.reset();
        return remote_fail(RemoteErrorKind::InvalidData, std::move(*changed));
    }
    return {};
}

}  // namespace

struct SentFilesCheck::Files {
    std::mutex lock;  // the job's runs that go side by side add to one check
    std::vector<SentFile> sent;
};

SentFilesCheck::SentFilesCheck() : files_(std::make_unique<Files>()), outer_(t_to_check) { t_to_check = this; }

SentFilesCheck::~SentFilesCheck() { t_to_check = static_cast<SentFilesCheck*>(outer_); }

void SentFilesCheck::add(SentFile file) {
    std::lock_guard guard(files_->lock);
    files_->sent.push_back(std::move(file));
}

SentFilesCheck* SentFilesCheck::current() { return t_to_check; }

void SentFilesCheck::forget_below(const ServerPath& server, std::string_view folder) {
    const std::string inside = std::string(folder) + "/";
    std::lock_guard guard(files_->lock);
    std::erase_if(files_->sent, [&](const SentFile& f) {
        return f.server.root_text() == server.root_text() && f.path.starts_with(inside);
    });
}

SentFilesCheck::Joined::Joined(SentFilesCheck* check) : outer_(t_to_check) {
    if (check) t_to_check = check;
}

SentFilesCheck::Joined::~Joined() { t_to_check = static_cast<SentFilesCheck*>(outer_); }

std::vector<SentFileLook> SentFilesCheck::check() {
    std::vector<SentFile> files;
    {
        std::lock_guard guard(files_->lock);
        files = std::exchange(files_->sent, {});
    }
    std::map<std::string, std::vector<const SentFile*>> by_folder;
    for (const SentFile& f : files)
        by_folder[fmt::format("{}\n{}", f.server.root_text(), folder_and_name(f.path).first)].push_back(&f);
    std::vector<SentFileLook> looks;
    for (const auto& [key, sent] : by_folder) {
        std::map<std::string, RemoteMeta> listed;
        bool have_listing = false;
        if (sent.size() >= 2) {
            const std::string folder = folder_and_name(sent.front()->path).first;
            if (auto all = list_server_folder(sent.front()->server, folder.empty() ? std::string("/") : folder)) {
                have_listing = true;
                for (RemoteEntry& e : *all) listed.emplace(std::move(e.name), e.meta);
            }
        }
        for (const SentFile* f : sent) {
            RemoteResult<RemoteMeta> there = remote_fail(RemoteErrorKind::NotFound, "It isn't there.");
            const std::string name = folder_and_name(f->path).second;
            if (auto it = listed.find(name); it != listed.end()) there = it->second;
            // Some listings give times only to the minute: a look of its
            // own says the time as the upload saw it.
            if (!have_listing || (there && there->modified != f->meta.modified && f->meta.modified != 0))
                there = with_reconnect<RemoteMeta>(f->server, [&](RemoteFs& fs) { return fs.stat(f->path); });
            ServerPath at = f->server;
            at.path = f->path;
            // A look that failed for another reason (the connection went)
            // can't tell.
            if (!there && there.error().kind == RemoteErrorKind::NotFound)
                looks.push_back({at.to_path(f->path), std::nullopt, remote_error_text(there.error())});
            else if (there) looks.push_back({at.to_path(f->path), *there, not_as_sent(f->path, f->meta, *there)});
        }
    }
    return looks;
}

RemoteResult<void> upload_file(const std::string& local, const ServerPath& server, const std::string& destination,
                               TransferControl& control, bool* replaced, bool destination_free) {
    PartClaim claim(server.root_text() + server_part_path(destination));
    if (!claim.held()) {
        if (replaced) *replaced = false;
        t_sent.reset();
        return busy(destination);
    }
    return upload_claimed(claim, local, server, destination, control, replaced, destination_free, nullptr);
}

namespace {

// An upload to a destination the caller knows to be free, with what it
// knows of the part file (none: not there).
RemoteResult<void> upload_known_free(const std::string& local, const ServerPath& server, const std::string& destination,
                                     TransferControl& control, const std::optional<RemoteMeta>& part,
                                     bool refuse_newcomer) {
    // A part file opened ahead comes with its claim, and serves only where
    // none was there before.
    OpenedAhead ahead = take_opened_ahead(server, server_part_path(destination));
    std::unique_ptr<PartClaim> claim = ahead.claim ? std::move(ahead.claim)
                                                   : std::make_unique<PartClaim>(server.root_text() +
                                                                                 server_part_path(destination));
    if (!claim->held()) {
        t_sent.reset();
        return busy(destination);
    }
    if (part) {
        ahead.opened.reset();
        ahead.sent.reset();
    }
    UploadOpening known{remote_fail(RemoteErrorKind::NotFound, "not there yet"),
                        part ? RemoteResult<RemoteMeta>(*part) : remote_fail(RemoteErrorKind::NotFound, "not there yet"),
                        std::move(ahead.opened)};
    return upload_claimed(*claim, local, server, destination, control, nullptr, true, &known, refuse_newcomer,
                          ahead.sent);
}

}  // namespace

RemoteResult<void> upload_into_made_folder(const std::string& local, const ServerPath& server,
                                           const std::string& destination, TransferControl& control) {
    return upload_known_free(local, server, destination, control, std::nullopt, false);
}

RemoteResult<void> upload_into_listed_folder(const std::string& local, const ServerPath& server,
                                             const std::string& destination, TransferControl& control,
                                             const std::optional<RemoteMeta>& part) {
    return upload_known_free(local, server, destination, control, part, true);
}

std::optional<FreeUpload> upload_if_free(const std::string& local, const ServerPath& server,
                                         const std::string& destination, TransferControl& control) {
    const std::string part = server_part_path(destination);
    PartClaim claim(server.root_text() + part);
    if (!claim.held()) return std::nullopt;
    auto conn = connection_for(server);
    if (!conn) return std::nullopt;
    UploadOpening opening = (*conn)->open_for_upload(destination, part);
    const bool part_absent = !opening.part && opening.part.error().kind == RemoteErrorKind::NotFound;
    // Nothing is left behind when the upload doesn't go on: a part file
    // the opening made is removed again.
    auto let_go = [&] {
        const bool made = opening.opened != nullptr && part_absent;
        opening.opened.reset();
        if (made) (void)(*conn)->remove_file(part);
    };
    if (opening.destination) {
        let_go();
        return FreeUpload{*opening.destination, {}};
    }
    if (opening.destination.error().kind != RemoteErrorKind::NotFound || (!opening.part && !part_absent)) {
        let_go();
        return std::nullopt;
    }
    auto sent = upload_claimed(claim, local, server, destination, control, nullptr, true, &opening);
    if (!sent && part_absent) {
        // A failure before any byte went (the local file gone, say) leaves
        // nothing to continue: the empty part file the opening made goes.
        opening.opened.reset();
        if (auto now = with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(part); });
            now && !now->is_dir && now->size == 0)
            remove_server_file(server, part);
    }
    return FreeUpload{std::nullopt, std::move(sent)};
}

namespace {

// A download whose size isn't the one the server announced.
std::unexpected<RemoteError> changed_in_transit(const std::string& source, std::uint64_t arrived, std::uint64_t announced) {
    return remote_fail(RemoteErrorKind::InvalidData,
                       fmt::format("{} arrived as {} but the server says it's {}; it may have changed while it was copied",
                                   source, format_size(arrived), format_size(announced)));
}

}  // namespace

RemoteResult<void> download_file(const ServerPath& server, const std::string& source, const std::string& local,
                                 const RemoteMeta& meta, TransferControl& control) {
    set_status(control, utf8_lossy(std::string(quill::name(source))));
    const std::string part = local_part_path(local);
    PartClaim claim(part);
    if (!claim.held()) return busy(utf8_lossy(local));
    // A part file whose writer ended without finishing it is carried on
    // when that writer fetched this server file as the server still
    // describes it.
    const std::string facts = fmt::format("{} {} {}{}", meta.size, meta.modified, server.root_text(), source);
    const bool same_source_as_before = meta.modified > 0 && claim.left() == facts;
    claim.note(facts);
    Tally tally{control};
    int fd = -1;
    auto set_part_time = [&] {
        if (meta.modified <= 0 || fd < 0) return;
        timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(meta.modified), 0}};
        (void)::futimens(fd, times);
    };
    auto unlink_part = [&] {
        ::unlink(part.c_str());
        claim.finish();
    };
    auto close_part = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    // A failure for good says what the part file it leaves holds, and
    // where; one that holds nothing goes. A full disk says so in the
    // words of the check made before the first byte.
    auto left_behind = [&](const RemoteError& failure, std::uint64_t held) {
        if (held == 0) {
            unlink_part();
            return failure;
        }
        const std::string part_name = utf8_lossy(folder_and_name(part).second);
        if (failure.kind == RemoteErrorKind::StorageFull) {
            struct statvfs room {};
            const std::string folder = folder_and_name(part).first;
            const std::uint64_t available =
                ::statvfs(folder.empty() ? "." : folder.c_str(), &room) == 0
                    ? static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize
                    : 0;
            return RemoteError{failure.kind, no_room_text("on this computer", utf8_lossy(std::string(quill::name(local))),
                                                          meta.size, held, available, part_name, "fetched")};
        }
        RemoteError named{failure.kind, fmt::format("{}; the {} already fetched stay in {} for a later try",
                                                    remote_error_text(failure), format_size(held), part_name)};
        named.refused_here = true;  // already in the program's words
        return named;
    };
    std::optional<std::uint64_t> overrun;
    for (std::uint32_t n = 0;; ++n) {
        // A part file is carried on when its time is the server file's to
        // the nanosecond, as a fetch leaves it: a whole second. A file
        // saved within that second by anything else isn't one of ours.
        std::uint64_t offset = 0;
        struct stat had {};
        if (::lstat(part.c_str(), &had) == 0 && meta.modified > 0 && S_ISREG(had.st_mode) &&
            static_cast<std::uint64_t>(had.st_size) <= meta.size &&
            ((had.st_mtim.tv_sec == meta.modified && had.st_mtim.tv_nsec == 0) || (n == 0 && same_source_as_before)))
            offset = static_cast<std::uint64_t>(had.st_size);
        // The room here is looked at before the first byte: a part file
        // that isn't carried on gives its room back as it is cut.
        if (n == 0 && meta.size > offset) {
            struct statvfs room {};
            const std::string folder = folder_and_name(part).first;
            const bool existed = S_ISREG(had.st_mode);
            if (::statvfs(folder.empty() ? (part.starts_with('/') ? "/" : ".") : folder.c_str(), &room) == 0) {
                const std::uint64_t freed = existed ? static_cast<std::uint64_t>(had.st_blocks) * 512 - std::min<std::uint64_t>(offset, static_cast<std::uint64_t>(had.st_blocks) * 512) : 0;
                const std::uint64_t available = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize + freed;
                if (available < meta.size - offset)
                    return remote_fail(RemoteErrorKind::StorageFull,
                                       no_room_text("on this computer", utf8_lossy(std::string(quill::name(local))),
                                                    meta.size, offset, available,
                                                    utf8_lossy(folder_and_name(part).second), "fetched"));
            }
        }
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected(errno_error(utf8_lossy(part)));
        // Cut only a part file that isn't `offset` long already: ext4
        // writes a file cut to nothing out to the disk as it is closed,
        // which holds up every download by as long as that takes.
        struct stat opened {};
        const bool cut = ::fstat(fd, &opened) != 0 || static_cast<std::uint64_t>(opened.st_size) != offset;
        if ((cut && ::ftruncate(fd, static_cast<off_t>(offset)) != 0) || ::lseek(fd, 0, SEEK_END) < 0) {
            auto e = errno_error(utf8_lossy(part));
            close_part();
            return std::unexpected(e);
        }
        tally.bring_to(offset);
        if (offset > 0) log_connection_event(server, 0, fmt::format("Continuing {} from {}", source, format_size(offset)));
        auto attempt = [&]() -> RemoteResult<void> {
            auto conn = connection_for(server);
            if (!conn) return std::unexpected(conn.error());
            FileSink sink(fd, offset, meta.size);
            auto got = (*conn)->download_from(source, offset, sink, tally.progress());
            if (!got && sink.overrun()) overrun = sink.overrun();
            if (got || offset == 0 || got.error().kind != RemoteErrorKind::Unsupported) return got;
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(errno_error(utf8_lossy(part)));
            tally.bring_to(0);
            FileSink whole(fd, 0, meta.size);
            got = (*conn)->download(source, whole, tally.progress());
            if (!got && whole.overrun()) overrun = whole.overrun();
            return got;
        };
        auto got = attempt();
        if (got) break;
        if (overrun) {
            // The transfer was cut off mid-stream: the connection isn't
            // trusted for the next command.
            forget_connection(server);
            close_part();
            unlink_part();
            return changed_in_transit(source, *overrun, meta.size);
        }
        if (is_stop(got.error(), control)) {
            close_part();
            unlink_part();
            return std::unexpected(stop_error());
        }
        set_part_time();
        if (!retried(server, source, got.error(), n)) {
            struct stat left {};
            const std::uint64_t held = ::fstat(fd, &left) == 0 ? static_cast<std::uint64_t>(left.st_size) : 0;
            close_part();
            return std::unexpected(left_behind(got.error(), held));
        }
        close_part();
        forget_connection(server);
        if (!retry_wait(n, control)) {
            unlink_part();
            return std::unexpected(stop_error());
        }
    }
    struct stat arrived {};
    if (::fstat(fd, &arrived) != 0) {
        auto e = errno_error(utf8_lossy(part));
        close_part();
        return std::unexpected(e);
    }
    if (static_cast<std::uint64_t>(arrived.st_size) != meta.size) {
        close_part();
        unlink_part();
        return changed_in_transit(source, static_cast<std::uint64_t>(arrived.st_size), meta.size);
    }
    set_part_time();
    close_part();
    if (::rename(part.c_str(), local.c_str()) != 0) return std::unexpected(errno_error(utf8_lossy(local)));
    claim.finish();
    return {};
}

RemoteResult<void> upload_temp_copy(TransferControl& control, std::uint64_t size, const std::string& copy,
                                    const ServerPath& server, const std::string& destination, bool* replaced) {
    take_back_bytes(control, size);
    return upload_file(copy, server, destination, control, replaced);
}

}  // namespace quill
