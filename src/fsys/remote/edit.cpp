/*
 * Fetches server files to local copies and sends each copy back after the user saves it.
 * start_editing downloads the file, records a session in the registry and starts one background
 * thread, which calls send_back_saved_edits about once a second. That function compares each copy
 * with the state last dealt with, uploads the changed ones and queues a notice that
 * take_edit_notices hands out. The registry and the notices have a lock each, and no lock is held
 * during network calls or questions to the user. Sessions are therefore looked up again by server
 * path after every such gap.
 */
#include "fsys/remote/edit.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/remote/part_files.hpp"

namespace quill {
namespace {

// A local copy's size and last-write time (nanoseconds), as the change test
// compares them.
struct LocalState {
    std::uint64_t size = 0;
    std::optional<std::int64_t> written;
    bool operator==(const LocalState&) const = default;
};

// One file being edited. synced is the local state last dealt with, and observed is a differing
// state seen in the previous round, waiting to be confirmed. server_size and server_modified
// describe the server's file as this program last knew it; a difference from them means someone
// else changed it.
struct EditSession {
    std::string server_path;
    std::string local_path;
    std::optional<std::string> last_problem;
    std::uint32_t times_sent = 0;
    bool sending = false;
    LocalState synced;
    std::optional<LocalState> observed;
    std::uint64_t server_size = 0;
    std::int64_t server_modified = 0;
};

std::mutex& registry_lock() {
    static auto* m = new std::mutex;  // kept until exit: the sender may outlive everything else
    return *m;
}
std::vector<EditSession>& registry() {
    static auto* r = new std::vector<EditSession>;
    return *r;
}
std::mutex& notices_lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<EditNotice>& notices() {
    static auto* n = new std::vector<EditNotice>;
    return *n;
}

// Gives nothing for a missing file, a link or a folder. Callers read that as no usable copy, for
// instance while an editor is replacing the file.
std::optional<LocalState> local_state(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return LocalState{static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Compares the parsed forms, so two spellings that parse alike are one file. A path that doesn't
// parse matches nothing, not even itself.
bool same_server_file(std::string_view a, std::string_view b) {
    auto x = parse_server_path(a), y = parse_server_path(b);
    return x && y && *x == *y;
}

// The caller must hold registry_lock, and the pointer is good only while it is held: adding or
// erasing a session can move the others in the vector.
EditSession* find_session(std::string_view server_path) {
    for (EditSession& s : registry())
        if (same_server_file(s.server_path, server_path)) return &s;
    return nullptr;
}

std::string server_label(const ServerPath& server) {
    return server.user.empty() ? server.host : fmt::format("{}@{}", server.user, server.host);
}

// A copy left by an earlier run that the server never got (it differs
// from the server's file) moves to a free "name (unsent).ext" beside it,
// so the fresh fetch can't overwrite the user's work.
void keep_unsent_copy(const std::string& local, const RemoteMeta& meta) {
    struct stat st {};
    if (::lstat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Size and whole-second time both equal the server's, so the copy holds nothing unsent and may
    // be overwritten.
    if (static_cast<std::uint64_t>(st.st_size) == meta.size && st.st_mtim.tv_sec == meta.modified) return;
    const auto slash = local.rfind('/');
    const std::string folder = local.substr(0, slash + 1);
    const std::string name = local.substr(slash + 1);
    const std::string stem = name.substr(0, stem_length(name));
    const std::string extension = name.substr(stem.size());
    // For "report.txt" the first choice is "report (unsent).txt", then "report (unsent 2).txt",
    // until a name is free.
    for (int n = 1; n < 1000; ++n) {
        const std::string kept =
            folder + stem + (n == 1 ? std::string(" (unsent)") : fmt::format(" (unsent {})", n)) + extension;
        struct stat taken {};
        if (::lstat(kept.c_str(), &taken) == 0) continue;
        ::rename(local.c_str(), kept.c_str());
        return;
    }
}

std::atomic<std::uint64_t>& rounds_done() {
    static std::atomic<std::uint64_t> n{0};
    return n;
}

void start_sender() {
    static std::once_flag once;
    // Later calls do nothing, so there is one sender however many files are opened.
    std::call_once(once, [] {
        spawn_detached("vornik-edit", [] {
            set_connection_lane(200);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                // The round is counted only after it has ended, so a rise in edit_sender_rounds
                // means a whole pass was finished.
                send_back_saved_edits();
                rounds_done().fetch_add(1);
            }
        });
    });
}

enum class Outcome { Sent, NotSent, Failed };

}  // namespace

RemoteResult<std::string> start_editing(const std::string& server_path) {
    {
        std::lock_guard g(registry_lock());
        // A file already being edited keeps its copy and isn't fetched again, which would
        // overwrite changes not yet sent. If the copy has gone, the file is fetched afresh.
        if (const EditSession* s = find_session(server_path); s && local_state(s->local_path)) return s->local_path;
    }
    const auto server = parse_server_path(server_path);
    if (!server) return remote_fail(RemoteErrorKind::InvalidInput, "not a server path");
    auto meta = remote_stat(server_path);
    if (!meta) return std::unexpected(meta.error());
    if (meta->is_dir) return remote_fail(RemoteErrorKind::IsADirectory, "it's a folder");
    const std::string bytes = server_identity_bytes(*server);
    // The hash keys are fixed, so the same identity bytes give the same folder in a later run.
    // That is how keep_unsent_copy can find a copy left behind earlier.
    const std::uint64_t hash = siphash(std::as_bytes(std::span(bytes)), 0, 0, 1, 3);
    auto root = edit_root();
    if (!root) return remote_fail(RemoteErrorKind::Other, root.error().message);
    auto folder = private_folder(fmt::format("{}/edit/{:016x}", *root, hash));
    if (!folder) return remote_fail(RemoteErrorKind::Other, folder.error().message);
    std::string name = std::string(quill::name(server->path));
    if (name.empty()) name = "file";
    auto usable = local_name_for(name);
    if (!usable) return std::unexpected(usable.error());
    const std::string local = *folder + "/" + name;
    // Must come before the download, which writes to this same path.
    keep_unsent_copy(local, *meta);
    TransferControl unwatched;
    if (auto fetched = download_file(*server, server->path, local, *meta, unwatched); !fetched)
        return std::unexpected(fetched.error());
    // The copy is the user's alone and never a program to run.
    ::chmod(local.c_str(), 0600);
    // Read after the download, so the fetched content itself counts as already synced and isn't
    // sent straight back.
    const LocalState state = local_state(local).value_or(LocalState{});
    {
        std::lock_guard g(registry_lock());
        // The lock was free during the download, so another call may have added a session for this
        // file; a stale one whose copy vanished may also remain. Removing them keeps one session
        // per file.
        std::erase_if(registry(), [&](const EditSession& s) { return same_server_file(s.server_path, server_path); });
        EditSession session;
        session.server_path = server_path;
        session.local_path = local;
        session.synced = state;
        session.server_size = meta->size;
        session.server_modified = meta->modified;
        registry().push_back(std::move(session));
    }
    start_sender();
    return local;
}

std::uint64_t edit_sender_rounds() { return rounds_done().load(); }

std::vector<EditSessionSummary> edit_sessions() {
    std::lock_guard g(registry_lock());
    std::vector<EditSessionSummary> out;
    for (const EditSession& s : registry())
        out.push_back({s.server_path, s.local_path, s.last_problem, s.times_sent, s.sending});
    return out;
}

void forget_edit(const std::string& server_path) {
    std::lock_guard g(registry_lock());
    std::erase_if(registry(), [&](const EditSession& s) { return same_server_file(s.server_path, server_path); });
}

std::vector<EditNotice> take_edit_notices() {
    std::lock_guard g(notices_lock());
    return std::exchange(notices(), {});
}

void post_edit_notice(EditNotice notice) {
    std::lock_guard g(notices_lock());
    notices().push_back(std::move(notice));
}

// Works in two steps: the first picks the changed copies under the lock, the second sends them one
// by one with the lock released around the slow work. It is a plain function that does one round
// per call.
void send_back_saved_edits() {
    std::vector<std::string> to_send;
    {
        std::lock_guard g(registry_lock());
        for (EditSession& s : registry()) {
            auto now = local_state(s.local_path);
            if (!now) continue;
            // A change must look the same in two rounds before it is sent, so a file still being
            // written isn't uploaded half done. With a save at round 5, round 5 stores it in
            // observed and round 6 sends it; if the size grows in between, the wait starts over. A
            // copy back at its synced state drops the wait.
            if (*now == s.synced) {
                s.observed.reset();
            } else if (!s.observed || *s.observed != *now) {
                s.observed = *now;
            } else {
                to_send.push_back(s.server_path);
            }
        }
    }
    for (const std::string& path : to_send) {
        std::string local;
        std::uint64_t server_size = 0;
        std::int64_t server_modified = 0;
        LocalState handled;
        {
            std::lock_guard g(registry_lock());
            EditSession* s = find_session(path);
            // The session was forgotten after the first step, so its copy isn't sent.
            if (!s) continue;
            s->sending = true;
            local = s->local_path;
            server_size = s->server_size;
            server_modified = s->server_modified;
            // Taken before the upload. If the user saves again while it runs, the copy then
            // differs from handled and a later round sends it too.
            handled = s->observed.value_or(s->synced);
        }
        const std::string name = utf8_lossy(std::string(quill::name(local)));
        const auto server = parse_server_path(path);
        Outcome outcome = Outcome::Failed;
        std::string failure = "not a server path";
        RemoteMeta after;
        if (server) {
            auto there = remote_stat(path);
            bool go = true;
            // The server's file is no longer the one last fetched or sent, so overwriting it needs
            // the user's yes.
            if (there && (there->size != server_size || there->modified != server_modified)) {
                const auto answer = ask_user(RemoteQuestion{RemoteQuestion::EditConflict{server_label(*server), name}});
                go = answer.is_yes();
            }
            if (!go) {
                outcome = Outcome::NotSent;
            } else {
                TransferControl unwatched;
                auto sent = upload_file(local, *server, server->path, unwatched);
                if (!sent) {
                    failure = remote_error_text(sent.error());
                } else if (auto now = remote_stat(path); !now) {
                    failure = remote_error_text(now.error());
                } else {
                    after = *now;
                    outcome = Outcome::Sent;
                    log_connection_event(*server, 0, fmt::format("Sent the saved {} back to {}", name, server->path));
                }
            }
        }
        const std::string label = server ? server_label(*server) : path;
        std::lock_guard g(registry_lock());
        EditSession* s = find_session(path);
        if (!s) continue;
        s->sending = false;
        s->observed.reset();
        // Set for every outcome, including a refusal or a failure. Otherwise the same content
        // would be tried, or asked about, again every few seconds; now it waits for the next save.
        s->synced = handled;
        EditNotice notice;
        switch (outcome) {
            case Outcome::Sent:
                s->server_size = after.size;
                s->server_modified = after.modified;
                ++s->times_sent;
                s->last_problem.reset();
                notice = {fmt::format("Saved {} to {}.", name, label), false};
                break;
            case Outcome::NotSent:
                s->last_problem = "Not sent: the server's copy had changed";
                notice = {fmt::format("{} wasn't sent to {}: its copy there had changed. Save again to be asked again.",
                                      name, label),
                          true};
                break;
            case Outcome::Failed: {
                s->last_problem = failure;
                // Many failure texts are whole sentences; the notice adds
                // its own full stop after them.
                std::string_view reason = failure;
                // "Timed out." loses its full stop, while a text ending in "..." keeps its dots.
                if (reason.ends_with('.') && !reason.ends_with("..")) reason.remove_suffix(1);
                notice = {fmt::format("Couldn't send {} to {}: {}. Save again to try again.", name, label, reason), true};
                break;
            }
        }
        // Taken while registry_lock is held. Code that needs both locks must keep this order, or
        // two threads could wait on each other for ever.
        std::lock_guard n(notices_lock());
        notices().push_back(std::move(notice));
    }
}

}  // namespace quill
