#pragma once
// One interface for every server connection, whatever the protocol: the
// facts of an item, listings, changes and byte moves, with one error value.
// Paths here are server path texts ("/a/b"), never path forms.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct RemoteMeta {
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix seconds; 0 = unknown
    bool is_dir = false;        // for a link: whether it leads to a folder
    bool is_link = false;
    // Neither a file, a folder nor a link (a FIFO, a socket, a device):
    // never opened, and left out of copies.
    bool is_special = false;
    bool operator==(const RemoteMeta&) const = default;
};

struct RemoteEntry {
    std::string name;
    RemoteMeta meta;
    bool operator==(const RemoteEntry&) const = default;
};

// The size of a server's file system and the room left on it, in bytes.
struct RemoteSpace {
    std::uint64_t total = 0;
    std::uint64_t available = 0;  // what this account may still write
    bool operator==(const RemoteSpace&) const = default;
};

// The remote layer's own kinds first, then the kinds of local failures
// (a transfer's source or sink), which decide whether a transfer retries.
enum class RemoteErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    Interrupted,
    Unsupported,
    InvalidInput,
    Other,
    TimedOut,
    ConnectionRefused,
    WriteZero,
    CrossDevice,
    AlreadyExists,
    InvalidData,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    StorageFull,
    QuotaExceeded,
    FileTooLarge,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    BrokenPipe,
    HostUnreachable,
    NetworkUnreachable,
    NetworkDown,
    UnexpectedEof,
};

struct RemoteError {
    RemoteErrorKind kind = RemoteErrorKind::Other;
    std::string text;
    // Refused by this program, not by the server (a server key it didn't
    // accept): the text is said as it stands, never as the server's.
    bool refused_here = false;
    bool operator==(const RemoteError&) const = default;
};

template <class T>
using RemoteResult = std::expected<T, RemoteError>;

inline std::unexpected<RemoteError> remote_fail(RemoteErrorKind kind, std::string text) {
    return std::unexpected(RemoteError{kind, std::move(text)});
}

// The kind of a local failure from its errno, with the given text.
RemoteError error_from_errno(int error_number, std::string text);

// A connection to a server that could not be made, from the system's error
// number, in this program's words: "{host} refused the connection on port
// {port}{refused_hint}." for a refusal, else "Couldn't connect to {host}:
// {the system's reason}" ("Connection timed out", "No route to host").
RemoteError connect_error(std::string_view host, std::uint16_t port, int error_number,
                          std::string_view refused_hint = {});
// "Couldn't find {host}.": the name service doesn't know the host.
std::string host_not_found_text(std::string_view host);

// A protocol client's failure text to an error, its words compared in
// Unicode lower case: "no such file", "not found", or "550" with "no such"
// → not found; "permission denied" or "forbidden" → permission denied;
// "exists" (but not "not exist" or "no such") → already exists; else
// other. The text keeps its case.
RemoteError error_from_text(std::string_view text);
// Whether lower-cased server words say that an item is already there
// ("550 x: File exists"), and not that it is missing.
bool speaks_of_existing_item(std::string_view lowered);

// The chunk just moved, in bytes; false stops the move with "stopped".
using ProgressFn = std::function<bool(std::uint64_t chunk)>;

// Where a download's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual RemoteResult<void> write(std::span<const std::byte> bytes) = 0;
};

// Where an upload's bytes come from; 0 bytes read = the end.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual RemoteResult<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// A file a backend opened ahead of its upload; one let go unused is closed
// without waiting for the answer.
class OpenedUpload {
public:
    virtual ~OpenedUpload() = default;
};

// What the first step of an upload found.
struct UploadOpening {
    RemoteResult<RemoteMeta> destination;
    RemoteResult<RemoteMeta> part;  // as it was before the opening
    std::unique_ptr<OpenedUpload> opened;
};

// What a rename that also opened the next upload's part file did.
struct RenameOpening {
    RemoteResult<void> renamed;
    std::unique_ptr<OpenedUpload> next;  // none where the backend couldn't open it on the way
};

// What a rename that also sent the next upload's whole part file did.
struct RenameSending {
    RemoteResult<void> renamed;
    RemoteResult<RemoteMeta> sent;  // the part file's facts, as upload_and_settle gives them
};

// One open connection. Shared between threads by reference counting and
// called from several at once; each backend serialises what its protocol
// needs. `stat` never follows a link: a link is reported with `is_link`
// set (and `is_dir` from what it leads to), so that walks never step
// through one. The moves call progress after each chunk has reached the
// sink or was sent, and end with an interrupted "stopped" when it answers
// false.
class RemoteFs {
public:
    virtual ~RemoteFs() = default;
    virtual RemoteResult<RemoteMeta> stat(const std::string& path) = 0;
    virtual RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) = 0;
    // How many items the calling thread's last list left out before they
    // became entries, for a kind of server whose listings name items by
    // address (those that name no member of the folder).
    virtual std::size_t left_out_of_last_list() const { return 0; }
    virtual RemoteResult<void> make_folder(const std::string& path) = 0;
    virtual RemoteResult<void> remove_folder(const std::string& path) = 0;
    virtual RemoteResult<void> remove_file(const std::string& path) = 0;
    virtual RemoteResult<void> rename(const std::string& from, const std::string& to) = 0;
    virtual RemoteResult<void> download(const std::string& path, ByteSink& sink, const ProgressFn& progress) = 0;
    virtual RemoteResult<void> upload(const std::string& path, ByteSource& source, std::uint64_t length,
                                      const ProgressFn& progress) = 0;
    virtual RemoteResult<void> download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                             const ProgressFn& progress) = 0;
    virtual RemoteResult<void> upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                           std::uint64_t length, const ProgressFn& progress) = 0;
    virtual RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) = 0;
    virtual RemoteResult<std::string> read_link(const std::string& path) = 0;
    // Whether the protocol has symbolic links of its own, which a copy
    // then makes and reads as links (none by default).
    virtual bool has_links() { return false; }
    // Makes a symbolic link at `path` whose target is the text `target`,
    // as it stands (a relative target stays relative).
    virtual RemoteResult<void> make_link(const std::string& path, const std::string& target) {
        (void)path;
        (void)target;
        return remote_fail(RemoteErrorKind::Unsupported, "This kind of server has no links.");
    }
    virtual RemoteResult<void> set_modified(const std::string& path, std::int64_t time) = 0;
    // Both at once: one request where the protocol carries both (a file
    // that has just arrived gets its mode and time together).
    virtual RemoteResult<void> set_permissions_and_modified(const std::string& path, std::uint32_t mode,
                                                            std::int64_t time) {
        auto moded = set_permissions(path, mode);
        auto timed = set_modified(path, time);
        return moded ? timed : moded;
    }
    // The first step of an upload through a part file: the facts of the
    // destination and of the part file, and, where the backend can do it
    // in the same round trip, the part file opened for writing as it was
    // (made, empty and private, when it wasn't there; nothing emptied).
    virtual UploadOpening open_for_upload(const std::string& destination, const std::string& part);
    // Renames `from` to `to` and, where the backend can do it in the same
    // round trip, makes (or empties) the part file `next_part` and opens it
    // for the upload that comes next. The rename's answer is its own: the
    // opening never changes what it says.
    virtual RenameOpening rename_and_open(const std::string& from, const std::string& to,
                                          const std::string& next_part);
    // Whether rename_and_send sends the part file at the same time as the
    // rename; the default sends one after the other, and says no.
    virtual bool sends_beside_rename() { return false; }
    // Renames `from` to `to` and sends all `length` bytes of `source` as
    // the file `next_part` (made or emptied), as upload_and_settle does
    // with `mode` and `time`. Each answer is its own.
    virtual RenameSending rename_and_send(const std::string& from, const std::string& to,
                                          const std::string& next_part, ByteSource& source, std::uint64_t length,
                                          const ProgressFn& progress,
                                          std::optional<std::uint32_t> mode, std::int64_t time);
    // Sends `length` bytes of a file from `offset` (0 makes or empties
    // it), gives it `mode` (when set) and `time` (when not 0) once its
    // bytes are in, and reads back the server's facts of it. Where the
    // protocol lets requests queue, the last steps share one round trip; a
    // failure to set the mode or time doesn't fail the upload (the facts
    // tell). `opened`, when given, is the file as open_for_upload opened
    // it, and `offset` is where it ends.
    virtual RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset,
                                                       ByteSource& source, std::uint64_t length,
                                                       const ProgressFn& progress, std::optional<std::uint32_t> mode,
                                                       std::int64_t time, std::unique_ptr<OpenedUpload> opened);
    virtual RemoteResult<std::string> start_folder() = 0;
    // The room on the file system that holds `path`, where the protocol
    // tells it; none where it doesn't (the default) or the server won't say.
    virtual std::optional<RemoteSpace> free_space(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    // True while the connection can still be used; no round trip where the
    // backend can avoid one.
    virtual bool is_alive() = 0;

protected:
    // Gives a file `mode` (when set) and `time` (when not 0), one step at a
    // time; failures are left for the file's facts to tell.
    void settle(const std::string& path, std::optional<std::uint32_t> mode, std::int64_t time);
    // rename_and_send for a backend that takes requests side by side: the
    // rename goes on this thread's beside thread (another connection) while
    // the part file is sent on this one (both on this thread where no
    // thread can be had).
    RenameSending rename_beside_send(const std::string& from, const std::string& to, const std::string& next_part,
                                     ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                     std::optional<std::uint32_t> mode, std::int64_t time);
};

// The thread that sends the requests beside a thread's own, kept for the
// next one: a job of many small files hands it one each, and a thread made
// afresh for each would wait to be scheduled every time on a busy machine.
class BesideThread {
public:
    BesideThread() = default;
    ~BesideThread();
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;
    // Runs `task` on the beside thread; false when no thread can be had.
    bool start(std::function<void()> task);
    // Waits until the task given last has run.
    void wait();
    // Whether the calling thread is a beside thread.
    static bool on_one();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// While one lives on a thread (the innermost, where they nest), that
// thread carries one run of a job's items beside others of the same job.
class SideBySideRun {
public:
    SideBySideRun();
    ~SideBySideRun();
    SideBySideRun(const SideBySideRun&) = delete;
    SideBySideRun& operator=(const SideBySideRun&) = delete;
    static bool on_this_thread();

private:
    bool outer_;
};

// Not empty, not "." or "..", and neither "/" nor NUL in it.
bool usable_entry_name(std::string_view name);

// The stop flag of the job this thread runs, while one of these lives
// (the innermost, where they nest): a backend waiting on a server that
// has gone silent looks at it between its short waits, so that Stop ends
// a transfer within a second even when no byte moves.
class JobStopScope {
public:
    explicit JobStopScope(const std::atomic<bool>& stopped);
    ~JobStopScope();
    JobStopScope(const JobStopScope&) = delete;
    JobStopScope& operator=(const JobStopScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};
// Whether the job this thread runs was asked to stop.
bool job_stop_asked();

// Deletes an item and everything in it; links are removed, never
// followed. The first failure ends it.
RemoteResult<void> remove_tree(RemoteFs& fs, const std::string& path);

// Gives everything inside a folder the file or folder mode (links are
// left alone and not counted), each folder's contents before the folder;
// `changed` counts the items changed so far.
RemoteResult<void> set_permissions_recursive(RemoteFs& fs, const std::string& folder, std::uint32_t file_mode,
                                             std::uint32_t folder_mode, std::uint64_t& changed);

// The bytes of an item and everything below it, from the listings (a
// folder that can't be listed counts 0); gives the sum so far once
// `stopped` is set. Folders past the walk limits (base/walk_limits.hpp)
// count 0; `depth` is the item's depth below where the count began.
std::uint64_t tree_size(RemoteFs& fs, const std::string& path, const RemoteMeta& meta,
                        const std::atomic<bool>& stopped, std::size_t depth = 0);

}  // namespace quill
