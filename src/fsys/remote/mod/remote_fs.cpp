/*
 * Turns system error numbers and server wording into RemoteError values, supplies step-by-step
 * defaults for a connection's combined upload and rename calls, and walks server trees to delete,
 * change or measure them. The defaults are built from the backend's own stat, rename and upload
 * calls, and both ways of sending with a rename end in upload_and_settle. rename_beside_send hands
 * the rename to a BesideThread and collects its result before returning. The scope objects keep
 * their state per thread and put the earlier value back when they end, so they must end on the
 * thread that made them, innermost first.
 */
#include "fsys/remote/mod/remote_fs.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "base/walk_limits.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {

RemoteError error_from_errno(int error_number, std::string text) {
    using K = RemoteErrorKind;
    // A number without a case below stays Other; the caller's text is kept either way.
    K kind = K::Other;
    switch (error_number) {
        case ENOENT: kind = K::NotFound; break;
        case EACCES:
        case EPERM: kind = K::PermissionDenied; break;
        case EINTR: kind = K::Interrupted; break;
        case ENOTSUP: kind = K::Unsupported; break;
        case EINVAL: kind = K::InvalidInput; break;
        case ETIMEDOUT: kind = K::TimedOut; break;
        case ECONNREFUSED: kind = K::ConnectionRefused; break;
        case EXDEV: kind = K::CrossDevice; break;
        case EEXIST: kind = K::AlreadyExists; break;
        case ENOTDIR: kind = K::NotADirectory; break;
        case EISDIR: kind = K::IsADirectory; break;
        case ENOTEMPTY: kind = K::DirectoryNotEmpty; break;
        case EROFS: kind = K::ReadOnlyFilesystem; break;
        case ENOSPC: kind = K::StorageFull; break;
        case EDQUOT: kind = K::QuotaExceeded; break;
        case EFBIG: kind = K::FileTooLarge; break;
        case ECONNRESET: kind = K::ConnectionReset; break;
        case ECONNABORTED: kind = K::ConnectionAborted; break;
        case ENOTCONN: kind = K::NotConnected; break;
        case EPIPE: kind = K::BrokenPipe; break;
        case EHOSTUNREACH: kind = K::HostUnreachable; break;
        case ENETUNREACH: kind = K::NetworkUnreachable; break;
        case ENETDOWN: kind = K::NetworkDown; break;
        default: break;
    }
    return RemoteError{kind, std::move(text)};
}

// The hint lands just before the full stop, so it has to bring its own leading space or comma;
// with an empty hint and port 22 the text ends "on port 22.".
RemoteError connect_error(std::string_view host, std::uint16_t port, int error_number, std::string_view refused_hint) {
    if (error_number == ECONNREFUSED)
        return error_from_errno(error_number,
                                fmt::format("{} refused the connection on port {}{}.", host, port, refused_hint));
    return error_from_errno(error_number, fmt::format("Couldn't connect to {}: {}", host, std::strerror(error_number)));
}

std::string host_not_found_text(std::string_view host) { return fmt::format("Couldn't find {}.", host); }

// The text must already be in lower case. "550 x: file exists" gives true, while "no such file
// exists" gives false because the second test rules it out.
bool speaks_of_existing_item(std::string_view lowered) {
    const auto has = [&](std::string_view part) { return lowered.find(part) != std::string_view::npos; };
    return has("exists") && !has("not exist") && !has("no such");
}

RemoteError error_from_text(std::string_view text) {
    const std::string low = unicode_lower(text);
    const auto has = [&](std::string_view part) { return low.find(part) != std::string::npos; };
    RemoteErrorKind kind = RemoteErrorKind::Other;
    // The order decides when several phrases occur: a missing item wins over a refusal, and a
    // refusal over an existing item. "550 No such directory" has neither of the first two phrases
    // and is caught by the third test; the same words without "550" end as Other.
    if (has("no such file") || has("not found") || (has("550") && has("no such")))
        kind = RemoteErrorKind::NotFound;
    else if (has("permission denied") || has("forbidden"))
        kind = RemoteErrorKind::PermissionDenied;
    else if (speaks_of_existing_item(low))
        kind = RemoteErrorKind::AlreadyExists;
    return RemoteError{kind, std::string(text)};
}

namespace {
// Points at a flag owned by the job, which must outlive the scope that set it. Each thread has its
// own pointer, so a thread without a scope gets false from job_stop_asked.
thread_local const std::atomic<bool>* t_job_stop = nullptr;
}  // namespace

JobStopScope::JobStopScope(const std::atomic<bool>& stopped) : outer_(t_job_stop) { t_job_stop = &stopped; }
JobStopScope::~JobStopScope() { t_job_stop = outer_; }
bool job_stop_asked() { return t_job_stop && t_job_stop->load(); }

// The tree walks join these names onto a folder's path. A "." or ".." would send a walk back into
// the same folder or up out of it, and a "/" could name something that isn't a direct member.
bool usable_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Looks at the destination first, then at the part file, and opens nothing: the null third member
// tells the caller to upload by path.
UploadOpening RemoteFs::open_for_upload(const std::string& destination, const std::string& part) {
    auto there = stat(destination);
    return UploadOpening{std::move(there), stat(part), nullptr};
}

RenameOpening RemoteFs::rename_and_open(const std::string& from, const std::string& to, const std::string&) {
    return RenameOpening{rename(from, to), nullptr};
}

// The send goes ahead even when the rename failed, since the two answers are reported apart.
RenameSending RemoteFs::rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                        ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                        std::optional<std::uint32_t> mode, std::int64_t time) {
    auto renamed = rename(from, to);
    return RenameSending{std::move(renamed),
                         upload_and_settle(next_part, 0, source, length, progress, mode, time, nullptr)};
}

// An offset of 0 takes the call that makes or empties the file, any other offset the one that
// continues it. The opened file isn't used here and is let go when the call ends.
RemoteResult<RemoteMeta> RemoteFs::upload_and_settle(const std::string& path, std::uint64_t offset,
                                                     ByteSource& source, std::uint64_t length,
                                                     const ProgressFn& progress, std::optional<std::uint32_t> mode,
                                                     std::int64_t time, std::unique_ptr<OpenedUpload>) {
    auto sent = offset == 0 ? upload(path, source, length, progress)
                            : upload_from(path, offset, source, length, progress);
    if (!sent) return std::unexpected(sent.error());
    // Comes after the bytes, because writing would move the modified time again. Its failures
    // aren't returned; the stat that follows shows what the server really holds.
    settle(path, mode, time);
    return stat(path);
}

RenameSending RemoteFs::rename_beside_send(const std::string& from, const std::string& to,
                                          const std::string& next_part, ByteSource& source, std::uint64_t length,
                                          const ProgressFn& progress,
                                          std::optional<std::uint32_t> mode, std::int64_t time) {
    // One per calling thread and kept between calls, so later renames reuse the same helper.
    thread_local BesideThread beside_thread;
    // A placeholder that both paths below overwrite. The helper writes to it by reference, so it
    // may be read only after the wait.
    RemoteResult<void> renamed = remote_fail(RemoteErrorKind::Other, "not moved");
    // From here the backend's rename can run at the same moment as the upload, so the backend must
    // take calls from two threads at once.
    const bool beside = beside_thread.start([&] { renamed = rename(from, to); });
    if (!beside) renamed = rename(from, to);
    auto sent = upload_and_settle(next_part, 0, source, length, progress, mode, time, nullptr);
    // Waited for however the send ended, before `renamed` goes.
    if (beside) beside_thread.wait();
    return RenameSending{std::move(renamed), std::move(sent)};
}

namespace {
thread_local bool t_on_beside_thread = false;
thread_local bool t_in_side_by_side_run = false;
}  // namespace

// Keeps the earlier value, so the end of a nested run doesn't clear the mark of the one around it.
SideBySideRun::SideBySideRun() : outer_(t_in_side_by_side_run) { t_in_side_by_side_run = true; }

SideBySideRun::~SideBySideRun() { t_in_side_by_side_run = outer_; }

bool SideBySideRun::on_this_thread() { return t_in_side_by_side_run; }

// Shared by the owner and the helper thread; `lock` guards `task`, `done` and `quit`, and `wake`
// serves both directions: new work for the helper, finished work for the owner.
struct BesideThread::State {
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> task;
    bool done = true, quit = false;
    std::jthread thread;  // last: joined before the rest goes
    void serve() {
        t_on_beside_thread = true;
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return quit || task; });
            // Tested before the task, so a task not yet picked up is dropped on quitting.
            if (quit) return;
            std::function<void()> now = std::move(task);
            // A moved-from std::function has no promised state; without this the wait above could
            // see the old task again.
            task = nullptr;
            // The task runs without the lock, so that the owner can reach wait() meanwhile.
            guard.unlock();
            now();
            guard.lock();
            done = true;
            wake.notify_all();
        }
    }
};

// Only asks the helper to quit. The join happens when state_ is released after this body, which
// therefore lasts until a running task has ended.
BesideThread::~BesideThread() {
    if (!state_) return;
    {
        // Set under the lock, or the helper could test the flag, miss the notice and then sleep
        // for good.
        std::lock_guard guard(state_->lock);
        state_->quit = true;
    }
    state_->wake.notify_all();
}

// Makes the thread on first use. If that fails, the state stays without a joinable thread, so the
// next call tries again, and the caller has to run the work itself. Each start needs its wait
// before the next start.
bool BesideThread::start(std::function<void()> task) {
    try {
        if (!state_) state_ = std::make_shared<State>();
        // The thread gets a plain pointer: owning a share of the state could leave it destroying,
        // and so joining, itself.
        if (!state_->thread.joinable()) state_->thread = std::jthread([s = state_.get()] { s->serve(); });
    } catch (const std::system_error&) {
        return false;
    }
    {
        std::lock_guard guard(state_->lock);
        state_->task = std::move(task);
        state_->done = false;
    }
    state_->wake.notify_all();
    return true;
}

// Call it only after a start that returned true, as the state doesn't exist before. `done` is set
// under the same lock after the task, so the caller then sees all that the task wrote.
void BesideThread::wait() {
    std::unique_lock guard(state_->lock);
    state_->wake.wait(guard, [&] { return state_->done; });
}

bool BesideThread::on_one() { return t_on_beside_thread; }

// A time of 0 or below counts as unknown and is left alone; a mode with time 0 sets only the
// permissions.
void RemoteFs::settle(const std::string& path, std::optional<std::uint32_t> mode, std::int64_t time) {
    if (mode && time > 0) (void)set_permissions_and_modified(path, *mode, time);
    else if (mode) (void)set_permissions(path, *mode);
    else if (time > 0) (void)set_modified(path, time);
}

RemoteResult<void> remove_tree(RemoteFs& fs, const std::string& path) {
    auto meta = fs.stat(path);
    if (!meta) return std::unexpected(std::move(meta.error()));
    // A link to a folder has both flags set, so it must be caught here and removed as a file, or
    // the walk would empty the folder it leads to.
    if (!meta->is_dir || meta->is_link) return fs.remove_file(path);
    auto listed = fs.list(path);
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (const RemoteEntry& e : *listed) {
        // Skipped names are not deleted.
        if (!usable_entry_name(e.name)) continue;
        // Contents go before their folder. After a failure, whatever was already removed stays
        // removed.
        if (auto done = remove_tree(fs, join(path, e.name)); !done) return done;
    }
    return fs.remove_folder(path);
}

// The starting folder itself keeps its mode. `changed` is added to, never reset, so it also tells
// how far a failed run came: a file, and a subfolder holding one file, add 3.
RemoteResult<void> set_permissions_recursive(RemoteFs& fs, const std::string& folder, std::uint32_t file_mode,
                                             std::uint32_t folder_mode, std::uint64_t& changed) {
    auto listed = fs.list(folder);
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (const RemoteEntry& e : *listed) {
        if (!usable_entry_name(e.name) || e.meta.is_link) continue;
        const std::string child = join(folder, e.name);
        if (e.meta.is_dir) {
            // What is inside first: bits without the owner's Read or Run
            // would lock the folder before its contents were changed.
            if (auto done = set_permissions_recursive(fs, child, file_mode, folder_mode, changed); !done) return done;
            if (auto done = fs.set_permissions(child, folder_mode); !done) return done;
            ++changed;
        } else {
            if (auto done = fs.set_permissions(child, file_mode); !done) return done;
            ++changed;
        }
    }
    return {};
}

// Adds up sizes from the listings, without a stat for each item. A folder's own size isn't
// counted, a link counts its own: files of 10 and 20 bytes beside a subfolder with one of 5 give
// 35.
std::uint64_t tree_size(RemoteFs& fs, const std::string& path, const RemoteMeta& meta,
                        const std::atomic<bool>& stopped, std::size_t depth) {
    if (!meta.is_dir || meta.is_link) return meta.size;
    // A server may list a folder inside itself for ever: the count stops
    // where the copy will.
    if (past_walk_limits(depth, path.size())) return 0;
    auto listed = fs.list(path);
    if (!listed) return 0;
    std::uint64_t sum = 0;
    for (const RemoteEntry& e : *listed) {
        // Relaxed is enough, as the flag guards no other data. Every level tests it before its
        // next entry, so a stop unwinds the whole walk with a partial sum.
        if (stopped.load(std::memory_order_relaxed)) return sum;
        if (usable_entry_name(e.name)) sum += tree_size(fs, join(path, e.name), e.meta, stopped, depth + 1);
    }
    return sum;
}

}  // namespace quill
