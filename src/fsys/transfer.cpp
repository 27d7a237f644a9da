#include "fsys/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/walk_limits.hpp"
#include "base/utf8.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/remote/walk.hpp"
#include "fsys/server_links.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// A child of a local folder, by text.
std::string local_child(std::string_view folder, std::string_view name) {
    return quill::join(without_trailing_slash(folder), name);
}

std::string count_text(std::size_t n) { return n == 1 ? std::string("1 item") : fmt::format("{} items", n); }

// The start of a name, at most `longest` characters, "…" after a cut.
std::string name_start(std::string_view name, std::size_t longest) {
    std::size_t at = 0;
    for (std::size_t n = 0; at < name.size() && n < longest; ++n) (void)decode_utf8(name, at);
    return at < name.size() ? display(name.substr(0, at)) + "…" : display(name);
}

// What the job's report says of the items it left out, one sentence for
// each reason, in the order the reasons first came up.
std::vector<std::string> left_out_notes(const std::vector<LeftOut>& left_out) {
    struct Told {
        LeftOutWhy why;
        std::uint64_t count = 0;
        std::vector<std::string> names;
    };
    std::vector<Told> told;
    for (const LeftOut& item : left_out) {
        auto it = std::find_if(told.begin(), told.end(), [&](const Told& t) { return t.why == item.why; });
        if (it == told.end()) it = told.insert(told.end(), Told{item.why});
        it->count += item.count;
        if (!item.name.empty() && it->names.size() < 3) it->names.push_back(item.name);
    }
    std::vector<std::string> out;
    for (const Told& t : told) {
        const bool one = t.count == 1;
        std::string names;
        for (const std::string& n : t.names) names += (names.empty() ? "" : ", ") + name_start(n, 40);
        if (t.count > t.names.size() && !t.names.empty()) names += ", …";
        switch (t.why) {
            case LeftOutWhy::NameNotUsableHere:
                out.push_back(fmt::format("{} because {} can't be used on this computer: {}",
                                          left_out_text(t.count, "item", "items", "copied"),
                                          one ? "its name" : "their names", names));
                break;
            case LeftOutWhy::NameTooLong:
                out.push_back(fmt::format("{} because {} too long for this computer: {}",
                                          left_out_text(t.count, "item", "items", "copied"),
                                          one ? "its name is" : "their names are", names));
                break;
            case LeftOutWhy::NotSafeToUse:
                out.push_back(fmt::format("{} because the server listed {} under names or addresses that aren't "
                                          "safe to use",
                                          left_out_text(t.count, "item", "items", "copied"), one ? "it" : "them"));
                break;
            case LeftOutWhy::NestedTooDeep:
                // One sentence for each folder where a walk stopped.
                for (const LeftOut& item : left_out)
                    if (item.why == LeftOutWhy::NestedTooDeep) out.push_back(nested_too_deep_text(item.name));
                break;
        }
    }
    return out;
}

std::unexpected<Error> remote_failure(const RemoteError& e, const TransferControl& control) {
    if (is_stop(e, control)) return std::unexpected(Error::stopped());
    return fail(remote_error_text(e));
}

// What one listing of each server folder a copy job works in said, read
// as the job begins: the facts of the job's own server files (their sizes
// for the measuring pass and their facts for the download) and what is
// already at the names where plain local files go up, so that each file
// costs only its own transfer. A folder is listed where at least two of
// the job's items lie or go; a name the job has dealt with is looked at
// afresh from then on.
class JobListings {
public:
    JobListings(const std::vector<ItemLocation>& items, const ItemLocation& target);
    ~JobListings();
    JobListings(const JobListings&) = delete;
    JobListings& operator=(const JobListings&) = delete;

    // What the listing of the item's folder said of it: nothing when that
    // folder wasn't listed (or the item was dealt with since), else its
    // facts or, when it wasn't there, none.
    static std::optional<std::optional<RemoteMeta>> of(const ServerPath& item);
    // The item is looked at afresh from now on.
    static void forget(const ServerPath& item);

private:
    static std::string folder_key(const ServerPath& item);
    void read(const ServerPath& item);
    std::map<std::string, std::map<std::string, RemoteMeta>> folders_;
    std::set<std::string> forgotten_;
    JobListings* outer_;
};

thread_local JobListings* t_job_listings = nullptr;

std::string JobListings::folder_key(const ServerPath& item) {
    const std::string_view folder = parent(item.path);
    return fmt::format("{}\n{}", item.root_text(), folder.empty() ? std::string_view("/") : folder);
}

void JobListings::read(const ServerPath& item) {
    const std::string key = folder_key(item);
    if (folders_.contains(key)) return;
    const std::string_view folder = parent(item.path);
    auto listed = list_server_folder(item, folder.empty() ? std::string("/") : std::string(folder));
    if (!listed) return;  // each item is looked at on its own, as without a listing
    auto& names = folders_[key];
    for (RemoteEntry& e : *listed) names.emplace(std::move(e.name), e.meta);
}

JobListings::JobListings(const std::vector<ItemLocation>& items, const ItemLocation& target)
    : outer_(t_job_listings) {
    t_job_listings = this;
    std::map<std::string, std::vector<const ServerPath*>> sources;
    std::size_t going_up = 0;
    for (const ItemLocation& item : items) {
        if (item.is_server()) {
            sources[folder_key(item.server())].push_back(&item.server());
        } else if (target.is_server()) {
            struct stat own {};
            const std::string* local = item.local_path();
            if (local && ::lstat(local->c_str(), &own) == 0 && S_ISREG(own.st_mode)) ++going_up;
        }
    }
    for (const auto& [key, members] : sources)
        if (members.size() >= 2) read(*members.front());
    if (going_up >= 2) {
        ServerPath member = target.server();  // any name in the target: its folder is the target
        member.path = quill::join(target.server().path, "x");
        read(member);
    }
}

JobListings::~JobListings() { t_job_listings = outer_; }

std::optional<std::optional<RemoteMeta>> JobListings::of(const ServerPath& item) {
    const JobListings* job = t_job_listings;
    if (!job) return std::nullopt;
    const auto folder = job->folders_.find(folder_key(item));
    if (folder == job->folders_.end() || job->forgotten_.contains(item.root_text() + item.path)) return std::nullopt;
    const auto entry = folder->second.find(std::string(quill::name(item.path)));
    if (entry == folder->second.end()) return std::optional<RemoteMeta>();
    return std::optional<RemoteMeta>(entry->second);
}

void JobListings::forget(const ServerPath& item) {
    if (JobListings* job = t_job_listings) job->forgotten_.insert(item.root_text() + item.path);
}

// A plain file's facts from the job's listing of its folder.
std::optional<RemoteMeta> listed_file(const ServerPath& item) {
    auto listed = JobListings::of(item);
    if (!listed || !*listed || (*listed)->is_dir || (*listed)->is_link) return std::nullopt;
    return **listed;
}

// The items of a folder in the listing's order: a local one entry by entry
// (entries that can't be read are left out), a server one past the
// listing cache, one inside an archive from its index.
Result<std::vector<ItemLocation>> list_any(const ItemLocation& folder) {
    std::vector<ItemLocation> out;
    if (folder.is_server()) {
        auto listed = list_server_folder(folder.server(), folder.server().path);
        if (!listed) return fail(remote_error_text(listed.error()));
        out.reserve(listed->size());
        for (const RemoteEntry& e : *listed) out.push_back(folder.child(e.name));
        return out;
    }
    if (folder.is_archive()) {
        auto rows = list_archive_folder(folder.archive_file(), folder.inner());
        if (!rows) return std::unexpected(rows.error());
        for (const ArchiveEntry& row : *rows) out.push_back(folder.child(row.name));
        return out;
    }
    std::error_code ec;
    fs::directory_iterator it(folder.text(), ec);
    if (ec) return fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(ItemLocation::local(local_child(folder.text(), it->path().filename().native())));
    }
    return out;
}

platform::CopyProgress progress_of(TransferControl& control) {
    platform::CopyProgress p;
    p.go_on = [&control] { return pause_gate(control); };
    p.bytes_done = &control.bytes_done;
    p.status = [&control](const std::string& name) { set_status(control, utf8_lossy(name)); };
    p.specials_skipped = &control.specials_skipped;
    return p;
}

bool exists_anywhere(const ItemLocation& item) {
    if (item.is_server()) return remote_stat(item.server()).has_value();
    return platform::item_exists(item.text());
}

// What undo compares a server copy against before it deletes it: for a
// file this thread has just sent, the facts its upload checked as it took
// its name; else the server's facts now.
std::optional<UndoEntry::Stamp> stamp_of(const ServerPath& item) {
    std::optional<RemoteMeta> meta = take_sent_facts(item, item.path);
    if (!meta) {
        auto now = remote_stat(item);
        if (!now) return std::nullopt;
        meta = *now;
    }
    return UndoEntry::Stamp{meta->is_dir ? 0 : meta->size, meta->modified};
}

// The local path of a plain local file (links not followed) copied to a
// server; nothing for anything else.
const std::string* plain_file_to_server(const ItemLocation& source, const ItemLocation& destination) {
    const std::string* local = source.local_path();
    struct stat own {};
    if (!local || !destination.is_server() || ::lstat(local->c_str(), &own) != 0 || !S_ISREG(own.st_mode))
        return nullptr;
    return local;
}

// A plain local file for a server folder the job listed: the clash the
// listing shows, or the upload of a name it found free. Nothing when the
// folder wasn't listed. A clash is asked with the name's own facts, looked
// at afresh: some listings give times only to the minute.
std::optional<FreeUpload> upload_if_listed_free(const std::string& local, const ServerPath& destination,
                                                TransferControl& control) {
    auto there = JobListings::of(destination);
    if (!there) return std::nullopt;
    if (*there) {
        auto now = remote_stat(destination);
        return FreeUpload{now ? *now : **there, {}};
    }
    ServerPath part = destination;
    part.path = server_part_path(destination.path);
    auto part_there = JobListings::of(part);
    return FreeUpload{std::nullopt, upload_into_listed_folder(local, destination, destination.path, control,
                                                              part_there ? *part_there : std::nullopt)};
}

// The next item's upload is announced where it goes, as a plain local
// file, to a name the job's listing found free with no part file beside it.
void announce_if_listed_free(const ItemLocation& next, const ItemLocation& target) {
    if (!target.is_server()) return;
    if (const auto parent = next.parent(); parent && parent->same_place(target)) return;
    const ItemLocation destination = target.child(next.name());
    const std::string* local = destination.is_server() ? plain_file_to_server(next, destination) : nullptr;
    if (!local) return;
    ServerPath part = destination.server();
    part.path = server_part_path(part.path);
    const auto there = JobListings::of(destination.server());
    const auto part_there = JobListings::of(part);
    if (there && !*there && part_there && !*part_there) announce_next_upload(destination.server(), destination.server().path, *local);
}

// A plain local file copied to a server destination that was just found
// free: its upload goes straight to the part file without looking there
// again.
std::optional<Result<void>> upload_to_free_destination(const ItemLocation& source, const ItemLocation& destination,
                                                       TransferControl& control);

void record_made(const ItemLocation& destination, TransferOutcome& outcome) {
    if (destination.is_server()) {
        if (auto stamp = stamp_of(destination.server())) {
            outcome.undo.push_back(UndoEntry::made_on_server(destination.text(), *stamp));
            return;
        }
    }
    if (const std::string* local = destination.local_path()) {
        if (auto stamp = platform::item_stamp(*local)) {
            outcome.undo.push_back(UndoEntry::made_locally(*local, *stamp));
            return;
        }
    }
    outcome.undo.push_back(UndoEntry::made(destination.text()));
}

std::string name_of(const ItemLocation& item) { return quill::display(item.name()); }

// What a copy or move that finds its destination's name taken as it
// names its item says (the local copies' and the archive copies' words).
constexpr std::string_view kTakenMeanwhile = kTakenMeanwhileStart;

// Two local paths that name one item (the same device and file number).
bool same_local_item(const ItemLocation& a, const ItemLocation& b) {
    const std::string* x = a.local_path();
    const std::string* y = b.local_path();
    if (!x || !y) return false;
    const auto one = platform::item_identity(*x, false);
    const auto other = platform::item_identity(*y, false);
    return one && other && *one == *other;
}

// Notes a copy's outcome: what it made, or why it failed (the copy has
// already removed what it made).
std::optional<std::string> copied_to(const ItemLocation& source, const ItemLocation& destination,
                                     const Result<void>& copied, TransferOutcome& outcome) {
    if (copied) {
        record_made(destination, outcome);
        outcome.changed.push_back(destination.text());
        return destination.text();
    }
    if (copied.error() != Error::stopped()) {
        outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", name_of(source), copied.error().message));
        return std::nullopt;
    }
    outcome.stopped = true;
    // A stopped local copy keeps what it completed: Undo takes that back.
    if (destination.local_path() && platform::item_exists(destination.text())) {
        record_made(destination, outcome);
        outcome.changed.push_back(destination.text());
    }
    return std::nullopt;
}

// Every caller has just found the destination free (a name clash goes
// elsewhere).
std::optional<std::string> copy_item(const ItemLocation& source, const ItemLocation& destination, bool copy,
                                     TransferOutcome& outcome, TransferControl& control) {
    if (copy) {
        auto direct = upload_to_free_destination(source, destination, control);
        return copied_to(source, destination, direct ? std::move(*direct) : copy_local_tree(source, destination, control),
                         outcome);
    }
    auto moved = move_item(source, destination, control);
    if (moved) {
        outcome.undo.push_back(UndoEntry::moved(source.text(), destination.text()));
        outcome.changed.push_back(source.text());
        outcome.changed.push_back(destination.text());
        return destination.text();
    }
    if (moved.error() == Error::stopped()) outcome.stopped = true;
    else outcome.errors.push_back(moved.error().message);
    return std::nullopt;
}

// Replace with a server item at the destination. Nothing on the server is
// deleted before its replacement is complete: a file goes through its part
// file and takes the old one's place at the end; anything else is copied
// or moved to a hidden sibling first and swapped in once it is all there.
std::optional<std::string> replace_on_server(const ItemLocation& source, const ItemLocation& destination, bool copy,
                                             bool both_files, TransferOutcome& outcome, TransferControl& control) {
    const std::string name = name_of(source);
    const std::string& there = destination.text();
    if (copy && both_files) {
        auto copied = copy_local_tree(source, destination, control);
        if (!copied) {
            if (copied.error() == Error::stopped()) outcome.stopped = true;
            else outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", name, copied.error().message));
            return std::nullopt;
        }
        outcome.undo.push_back(UndoEntry::deleted_on_server(there));
        outcome.changed.push_back(there);
        record_made(destination, outcome);
        return there;
    }
    ServerPath staged = destination.server(), old = destination.server();
    staged.path = server_part_path(staged.path);
    old.path = server_old_path(old.path);
    const ItemLocation staged_item = ItemLocation::on_server(staged);
    (void)remote_delete(staged);
    // What a copy sent up into the hidden sibling is looked at there,
    // before the swap, as the job's other files are at its end.
    SentFilesCheck sent;
    Result<void> arrived = copy ? copy_local_tree(source, staged_item, control) : move_item(source, staged_item, control);
    if (arrived && copy) {
        for (const SentFileLook& look : sent.check())
            if (look.changed) {
                arrived = fail(*look.changed);
                break;
            }
        if (!arrived) (void)remote_delete(staged);
    }
    if (!arrived) {
        if (arrived.error() == Error::stopped()) outcome.stopped = true;
        else if (copy) outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", name, arrived.error().message));
        else outcome.errors.push_back(arrived.error().message);
        return std::nullopt;
    }
    auto undo_arrival = [&] {
        if (copy) (void)remote_delete(staged);
        else (void)move_item(staged_item, source, control);
    };
    (void)remote_delete(old);
    if (auto aside = remote_rename(destination.server(), old); !aside) {
        undo_arrival();
        outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name, remote_error_text(aside.error())));
        return std::nullopt;
    }
    if (auto swapped = remote_rename(staged, destination.server()); !swapped) {
        (void)remote_rename(old, destination.server());
        undo_arrival();
        outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name, remote_error_text(swapped.error())));
        return std::nullopt;
    }
    (void)remote_delete(old);
    outcome.undo.push_back(UndoEntry::deleted_on_server(there));
    outcome.changed.push_back(there);
    if (copy) {
        record_made(destination, outcome);
        outcome.changed.push_back(there);
    } else {
        outcome.undo.push_back(UndoEntry::moved(source.text(), there));
        outcome.changed.push_back(source.text());
        outcome.changed.push_back(there);
    }
    return there;
}

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

namespace {

Result<void> from_remote(const RemoteResult<void>& done, const TransferControl& control) {
    if (done) return {};
    return remote_failure(done.error(), control);
}

std::optional<Result<void>> upload_to_free_destination(const ItemLocation& source, const ItemLocation& destination,
                                                       TransferControl& control) {
    const std::string* local = plain_file_to_server(source, destination);
    if (!local) return std::nullopt;
    if (!pause_gate(control)) return Result<void>(std::unexpected(Error::stopped()));
    const ServerPath& to = destination.server();
    return from_remote(upload_file(*local, to, to.path, control, nullptr, true), control);
}

RemoteResult<RemoteMeta> stat_on(const ServerPath& server) {
    if (auto listed = listed_file(server)) return *listed;
    return with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(server.path); });
}

// Forgets, as it goes, the upload announced next and any part file
// opened ahead for it and not taken.
struct NextUploadScope {
    NextUploadScope() = default;
    NextUploadScope(const NextUploadScope&) = delete;
    NextUploadScope& operator=(const NextUploadScope&) = delete;
    ~NextUploadScope() { clear_next_upload(); }
    // Only the announcement: a part file opened ahead waits for its upload.
    void clear() { forget_next_upload(); }
};

// A server's FIFO, socket or device is left out of a copy, as local copies
// leave them out, and never opened: reading a FIFO waits for a writer.
bool left_out_as_special(const RemoteMeta& meta, TransferControl& control) {
    if (!meta.is_special) return false;
    control.specials_skipped.fetch_add(1);
    return true;
}

// What a copy of a special file given as its item says.
std::string special_text(std::string_view item) { return fmt::format("{} is a special file; not copied", item); }

bool is_plain_file(const std::string& local) {
    struct stat own {};
    return ::lstat(local.c_str(), &own) == 0 && S_ISREG(own.st_mode);
}

// Runs of files that go up side by side: at least this many files each,
// and at most this many runs at once.
constexpr std::size_t kSideBySideRun = 32;
constexpr std::size_t kSideBySideRuns = 3;

// Calls `run` for each of `runs` runs at once, each but the first on a
// thread of its own on this thread's connection lane, each in a
// SideBySideRun; a run that gets no thread goes on this one once the
// others are done.
void side_by_side(std::size_t runs, const std::function<void(std::size_t)>& run) {
    std::vector<std::uint8_t> ran(runs, 0);  // one byte each: written by different threads
    SideBySideRun here;
    {
        const std::uint8_t lane = connection_lane();
        std::vector<std::jthread> others;
        for (std::size_t r = 1; r < runs; ++r) {
            try {
                others.emplace_back([&, r, lane] {
                    LaneScope on(lane);
                    SideBySideRun one;
                    run(r);
                    ran[r] = 1;
                });
            } catch (const std::system_error&) {
                break;  // no thread: the run goes on this one below
            }
        }
        run(0);
        ran[0] = 1;
    }
    for (std::size_t r = 1; r < runs; ++r)
        if (!ran[r]) run(r);
}

// How many runs the items of a local folder go up in at once into the
// server folder the upload has just made: more than one only where they
// are all plain files, enough of them, and the server takes requests side
// by side. Nothing else is in that folder, so no question comes up.
std::size_t made_folder_runs(const std::string& source, const std::vector<std::string>& names,
                             const ServerPath& server) {
    if (names.size() < 2 * kSideBySideRun) return 1;
    for (const std::string& n : names)
        if (!is_plain_file(local_child(source, n))) return 1;
    auto conn = connection_for(server);
    if (!conn || !(*conn)->sends_beside_rename()) return 1;
    return std::min(kSideBySideRuns, names.size() / kSideBySideRun);
}

Result<void> upload_tree(const std::string& source, const ServerPath& server, TransferControl& control,
                         const std::optional<std::string>& root, bool* made = nullptr, bool in_made_folder = false);

// The named items of a local folder, one after another, into the server
// folder the upload has just made: each plain file's part file is opened
// as the file before it takes its name, or sent whole beside that rename.
// Ends at the first failure, or with nothing more sent once `given_up`
// (when given) is set.
Result<void> upload_into_made(const std::string& source, std::span<const std::string> names, const ServerPath& server,
                              TransferControl& control, const std::string& inside,
                              const std::atomic<bool>* given_up = nullptr) {
    NextUploadScope next;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (given_up && given_up->load()) return {};
        ServerPath child = server;
        child.path = quill::join(server.path, names[i]);
        next.clear();
        if (i + 1 < names.size()) {
            const std::string following = local_child(source, names[i + 1]);
            if (is_plain_file(following))
                announce_next_upload(server, quill::join(server.path, names[i + 1]), following);
        }
        if (auto done = upload_tree(local_child(source, names[i]), child, control, inside, nullptr, true); !done)
            return done;
    }
    return {};
}

// As upload_into_made, in `runs` runs of names at once as one job: the
// first failure (in the names' order) is the outcome, and the other runs
// send nothing more once one has failed. The job's look at what was sent
// covers every run.
Result<void> upload_into_made_side_by_side(const std::string& source, const std::vector<std::string>& names,
                                           const ServerPath& server, TransferControl& control,
                                           const std::string& inside, std::size_t runs) {
    std::vector<Result<void>> done(runs);
    std::atomic<bool> failed{false};
    SentFilesCheck* const check = SentFilesCheck::current();
    side_by_side(runs, [&](std::size_t r) {
        JobStopScope stop(control.stopped);
        SentFilesCheck::Joined joined(check);
        const std::size_t first = names.size() * r / runs, last = names.size() * (r + 1) / runs;
        done[r] = upload_into_made(source, std::span(names).subspan(first, last - first), server, control, inside,
                                   &failed);
        if (!done[r]) failed = true;
    });
    for (Result<void>& d : done)
        if (!d) return std::move(d);
    return {};
}

// Sends a local file or folder tree to a server. `root` is the local
// folder being uploaded, inside which links must stay; `made` (when given)
// learns whether it made a folder there. `in_made_folder` says the server
// folder is one this upload made, so only what it sent itself is there.
Result<void> upload_tree(const std::string& source, const ServerPath& server, TransferControl& control,
                         const std::optional<std::string>& root, bool* made, bool in_made_folder) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    const std::string destination = server.to_path(server.path);
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0) return fail(fmt::format("{}: {}", utf8_lossy(source), std::strerror(errno)));
    struct stat target {};
    const bool link = S_ISLNK(own.st_mode);
    const bool resolved = link && ::stat(source.c_str(), &target) == 0;
    const bool leads_to_folder = resolved && S_ISDIR(target.st_mode);
    // A FIFO, socket or device (or a link to one) is never opened: reading
    // a FIFO waits for a writer that may never come.
    const mode_t kind = resolved ? target.st_mode : own.st_mode;
    if ((!link || resolved) && !S_ISDIR(kind) && !S_ISREG(kind) && !S_ISLNK(kind)) {
        if (!root) return fail(special_text(utf8_lossy(source)));
        control.specials_skipped.fetch_add(1);
        return {};
    }
    if (link) {
        if (auto sent = send_link_as_link(source, server)) return std::move(*sent);
    }
    if (S_ISDIR(own.st_mode) || (!root && leads_to_folder)) {
        if (auto folder = remote_make_folder(server); !folder) return remote_failure(folder.error(), control);
        if (made) *made = true;
        std::string inside;
        if (root) {
            inside = *root;
        } else {
            auto resolved = real_path(source);
            if (!resolved) return fail(fmt::format("{}: {}", utf8_lossy(source), std::strerror(errno)));
            inside = *resolved;
        }
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) return fail(fmt::format("{}: {}", utf8_lossy(source), ec.message()));
        std::vector<std::string> names;
        for (; it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().native());
        if (ec) return fail(fmt::format("{}: {}", utf8_lossy(source), ec.message()));
        // The folder is new: each plain file's part file can be opened as
        // the file before it takes its name.
        if (const std::size_t runs = made_folder_runs(source, names, server); runs > 1)
            return upload_into_made_side_by_side(source, names, server, control, inside, runs);
        return upload_into_made(source, names, server, control, inside);
    }
    if (link) {
        const auto resolved = real_path(source);
        bool skip = false;
        if (root) skip = !resolved || !spelled_within(*resolved, *root) || leads_to_folder;
        else skip = resolved && leads_to_folder;
        if (skip) {
            log_connection_event(server, 0,
                                 fmt::format("Skipped {}: a link to something outside the folder being sent, or to a "
                                             "folder",
                                             utf8_lossy(source)));
            return {};
        }
    }
    if (in_made_folder) return from_remote(upload_into_made_folder(source, server, server.path, control), control);
    return from_remote(upload_file(source, server, server.path, control), control);
}

// An item inside an archive goes up to a server through a private local
// copy of it.
Result<void> upload_from_archive(const ItemLocation& source, const ServerPath& server, TransferControl& control,
                                 bool* made) {
    auto base = edit_root();
    if (!base) return std::unexpected(base.error());
    const std::string folder = *base + "/x" + unique_number();
    if (::mkdir(folder.c_str(), 0700) != 0) return fail(fmt::format("{}: {}", folder, std::strerror(errno)));
    const std::string copy = folder + "/" + (source.name().empty() ? std::string("file") : source.name());
    auto done = copy_out_of_archive(source.text(), copy, control);
    if (done) done = upload_tree(copy, server, control, std::nullopt, made);
    (void)platform::remove_tree_forced(folder);
    return done;
}

// Fetches a server file or folder tree to a local destination, `depth`
// levels below where the copy began, at `place` below the top item ("" for
// the top item); `made` learns each item it made there once it is whole,
// so that a failure can remove those and nothing another program saved
// among them. `entry` is the item's facts in its folder's listing when the
// walk has just read it: a plain file's facts there serve, so it isn't
// looked at again.
Result<void> download_tree(const ServerPath& server, const std::string& destination, TransferControl& control,
                           platform::MadeItems& made, const std::string& place = {}, std::size_t depth = 0,
                           const RemoteMeta* entry = nullptr) {
    auto noted = [&](Result<void> done) {
        if (done) {
            made.note_path(place, destination);
        } else if (!place.empty()) {
            // Inside a folder the copy made, a part file left by the
            // failure is the copy's own and goes with that folder.
            const std::string part = local_part_path(destination);
            made.note_path(place.substr(0, place.rfind('/')) + "/" + std::string(quill::name(part)), part);
        }
        return done;
    };
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    if (entry && left_out_as_special(*entry, control)) return {};
    if (entry && !entry->is_dir && !entry->is_link)
        return noted(from_remote(download_file(server, server.path, destination, *entry, control), control));
    auto meta = stat_on(server);
    if (!meta) return remote_failure(meta.error(), control);
    if (depth == 0 && meta->is_special) return fail(special_text(server.to_path(server.path)));
    if (left_out_as_special(*meta, control)) return {};
    if (meta->is_link) {
        if (auto fetched = fetch_link_as_link(server, destination)) return noted(std::move(*fetched));
    }
    if (!meta->is_dir || meta->is_link)
        return noted(from_remote(download_file(server, server.path, destination, *meta, control), control));
    // A server can list a folder inside itself for ever: what lies above
    // the limits is copied, and the folder where the copy stopped is told.
    if (past_walk_limits(depth, server.path.size())) {
        control.leave_out(LeftOutWhy::NestedTooDeep, server.to_path(server.path));
        return {};
    }
    auto folder = platform::make_folder_for_copy(destination, 0777);
    if (!folder) return std::unexpected(folder.error());
    made.add({place, S_IFDIR, 0, folder->inode, 0});
    std::size_t unsafe = 0;
    auto listed = list_server_folder_counting(server, server.path, unsafe);
    if (!listed) return remote_failure(listed.error(), control);
    if (unsafe > 0) control.leave_out(LeftOutWhy::NotSafeToUse, {}, unsafe);
    const long longest = ::pathconf(destination.c_str(), _PC_NAME_MAX);
    // One item whose name can't be a file name here is left out alone.
    for (const RemoteEntry& e : *listed) {
        auto name = local_name_for(e.name);
        if (!name) {
            control.leave_out(LeftOutWhy::NameNotUsableHere, e.name);
            continue;
        }
        const std::string to = local_child(destination, *name);
        // A file arrives under its part file's name first.
        const std::size_t needed = e.meta.is_dir ? name->size() : quill::name(local_part_path(to)).size();
        if (longest > 0 && needed > static_cast<std::size_t>(longest)) {
            control.leave_out(LeftOutWhy::NameTooLong, *name);
            continue;
        }
        ServerPath child = server;
        child.path = quill::join(server.path, *name);
        if (auto done = download_tree(child, to, control, made, place + "/" + *name, depth + 1, &e.meta); !done)
            return done;
    }
    return {};
}

// Copies a server item to another server place, `depth` levels below
// where the copy began; `made` (when given) learns whether it made a
// folder there.
Result<void> server_to_server(const ServerPath& from, const ServerPath& to, TransferControl& control,
                              bool* made = nullptr, std::size_t depth = 0) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    auto meta = stat_on(from);
    if (!meta) return remote_failure(meta.error(), control);
    if (depth == 0 && meta->is_special) return fail(special_text(from.to_path(from.path)));
    if (left_out_as_special(*meta, control)) return {};
    if (meta->is_link) {
        if (auto copied = copy_link_between(from, to)) return std::move(*copied);
    }
    if (!meta->is_dir || meta->is_link) {
        auto base = edit_root();
        if (!base) return std::unexpected(base.error());
        const std::string name = std::string(quill::name(from.path));
        const std::string copy = fmt::format("{}/{}-{}", *base, unique_number(), name.empty() ? "file" : name);
        auto done = download_file(from, from.path, copy, *meta, control);
        // The copy hands the source's permissions on to the new file.
        if (done && meta->permissions) ::chmod(copy.c_str(), *meta->permissions & 0777);
        if (done) done = upload_temp_copy(control, meta->size, copy, to, to.path);
        ::unlink(copy.c_str());
        return from_remote(done, control);
    }
    if (past_walk_limits(depth, std::max(from.path.size(), to.path.size()))) {
        control.leave_out(LeftOutWhy::NestedTooDeep, from.to_path(from.path));
        return {};
    }
    if (auto folder = remote_make_folder(to); !folder) return remote_failure(folder.error(), control);
    if (made) *made = true;
    std::size_t unsafe = 0;
    auto listed = list_server_folder_counting(from, from.path, unsafe);
    if (!listed) return remote_failure(listed.error(), control);
    if (unsafe > 0) control.leave_out(LeftOutWhy::NotSafeToUse, {}, unsafe);
    for (const RemoteEntry& e : *listed) {
        ServerPath a = from, b = to;
        a.path = quill::join(from.path, e.name);
        b.path = quill::join(to.path, e.name);
        if (auto done = server_to_server(a, b, control, nullptr, depth + 1); !done) return done;
    }
    return {};
}

// To, from or between servers: the bytes go through the part-file
// transfers. A failure removes what the copy made, never one that someone
// else made under that name meanwhile: on a server the folder it made; here
// each item it made, item by item, so that what another program saved
// among them stays. A lone file never took its name, and its part file
// stays for the next copy to continue.
Result<void> transfer_tree(const ItemLocation& source, const ItemLocation& destination, TransferControl& control) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    if (destination.is_server()) {
        const ServerPath& to = destination.server();
        bool made = false;
        Result<void> done = source.is_server()    ? server_to_server(source.server(), to, control, &made)
                            : source.is_archive() ? upload_from_archive(source, to, control, &made)
                                                  : upload_tree(source.text(), to, control, std::nullopt, &made);
        // What went into the folder went with it: the job's look at what
        // it sent doesn't look for it.
        if (!done && made && remote_delete(to))
            if (SentFilesCheck* check = SentFilesCheck::current()) check->forget_below(to, to.path);
        return done;
    }
    const std::string* local = destination.local_path();
    if (!local) return fail(std::string(kInsideArchive));
    platform::MadeItems made;
    auto done = download_tree(source.server(), *local, control, made);
    if (done || made.empty()) return done;
    const std::uint64_t stayed = platform::remove_made_items(*local, made);
    if (done.error() == Error::stopped()) return done;
    return fail(platform::with_items_that_stayed(done.error().message, stayed, *local));
}

// An item inside an archive copied out to a local destination. A folder
// is made here, and a failure removes what this copy made, item by item,
// never one another program made under that name nor what it saved in
// this one meanwhile; a file's
// bytes never stand under its name before they are complete.
Result<void> copy_from_archive(const ItemLocation& source, const std::string& destination, TransferControl& control) {
    if (!source.inner().empty()) {
        const auto facts = archive_entry_facts(source.archive_file(), source.inner());
        if (!facts || !facts->is_dir) return copy_out_of_archive(source.text(), destination, control);
    }
    auto folder = platform::make_folder_for_copy(destination, 0755);
    if (!folder) return std::unexpected(folder.error());
    platform::MadeItems made;
    made.add({"", S_IFDIR, 0, folder->inode, 0});
    auto copied = copy_out_of_archive(source.text(), destination, control, true, nullptr, &made);
    if (copied) return copied;
    const std::uint64_t stayed = platform::remove_made_items(destination, made);
    if (copied.error() == Error::stopped()) return copied;
    return fail(platform::with_items_that_stayed(copied.error().message, stayed, destination));
}

// The names an item of the job dealt with, looked at afresh from now on:
// the item, and what it made in the target and that name's part file.
void forget_job_names(const ItemLocation& item, const ItemLocation& target) {
    if (item.is_server()) JobListings::forget(item.server());
    if (!target.is_server() || item.name().empty()) return;
    ServerPath made = target.server();
    made.path = quill::join(made.path, item.name());
    JobListings::forget(made);
    made.path = server_part_path(made.path);
    JobListings::forget(made);
}

// What the look at the files the job sent found: one that isn't the file
// sent is no copy of this job's (another computer's copy wrote it): it
// fails, and Undo leaves it alone; the others' Undo stamps get the time
// the server gives them.
void report_sent_files(const std::vector<SentFileLook>& looks, TransferOutcome& outcome) {
    // The first Made entry of each path, found once for all the looks.
    std::map<std::string_view, std::size_t> made_at;
    for (std::size_t i = 0; i < outcome.undo.size(); ++i)
        if (outcome.undo[i].kind == UndoEntry::Kind::Made) made_at.emplace(outcome.undo[i].path, i);
    std::set<std::size_t> dropped;
    std::set<std::string> failed;
    for (const SentFileLook& look : looks) {
        const auto made = made_at.find(look.address);
        if (look.changed) {
            outcome.errors.push_back(
                fmt::format("Couldn't copy {}: {}", quill::display(quill::name(look.address)), *look.changed));
            if (made != made_at.end()) dropped.insert(made->second);
            failed.insert(look.address);
            continue;
        }
        if (made == made_at.end()) continue;
        UndoEntry& entry = outcome.undo[made->second];
        if (entry.stamp && entry.stamp->modified == 0 && look.there) entry.stamp->modified = look.there->modified;
    }
    if (failed.empty()) return;
    std::erase_if(outcome.done, [&](const std::string& done) { return failed.contains(done); });
    std::vector<UndoEntry> kept;
    for (std::size_t i = 0; i < outcome.undo.size(); ++i)
        if (!dropped.contains(i)) kept.push_back(std::move(outcome.undo[i]));
    outcome.undo = std::move(kept);
}

// The server copies whose Undo stamp has no time yet (a WebDAV upload's
// facts carry none) get the server's time of them once the job is done: one listing of each
// folder that holds several, a look at each one alone.
void complete_server_stamps(std::vector<UndoEntry>& undo) {
    std::map<std::string, std::vector<UndoEntry*>> by_folder;
    for (UndoEntry& e : undo) {
        if (e.kind != UndoEntry::Kind::Made || !e.stamp || e.stamp->modified != 0) continue;
        const ItemLocation item = ItemLocation::parse(e.path);
        if (!item.is_server()) continue;
        const std::string_view folder = parent(item.server().path);
        by_folder[fmt::format("{}\n{}", item.server().root_text(), folder)].push_back(&e);
    }
    for (auto& [key, entries] : by_folder) {
        std::map<std::string, RemoteMeta> listed;
        if (entries.size() >= 2) {
            const ServerPath first = ItemLocation::parse(entries.front()->path).server();
            const std::string_view folder = parent(first.path);
            if (auto all = list_server_folder(first, folder.empty() ? std::string("/") : std::string(folder)))
                for (RemoteEntry& e : *all) listed.emplace(std::move(e.name), e.meta);
        }
        for (UndoEntry* e : entries) {
            const ServerPath item = ItemLocation::parse(e->path).server();
            RemoteResult<RemoteMeta> now = remote_fail(RemoteErrorKind::NotFound, "not listed");
            if (auto it = listed.find(std::string(quill::name(item.path))); it != listed.end()) now = it->second;
            else now = remote_stat(item);
            // A copy that isn't the size the job sent has changed already:
            // it keeps no time, so Undo leaves it alone.
            if (now && (now->is_dir ? 0 : now->size) == e->stamp->size) e->stamp->modified = now->modified;
        }
    }
}

}  // namespace

Result<ItemFacts> item_facts(const ItemLocation& item) {
    // The engine's facts of an item never look inside an archive: no such
    // path is there on the disk.
    if (item.is_archive()) return fail(fmt::format("{} isn't there.", item.text()));
    return store_for(item).facts(item);
}

Result<ItemFacts> item_facts(const std::string& path) { return item_facts(ItemLocation::parse(path)); }

Result<void> copy_local_tree(const ItemLocation& source, const ItemLocation& destination, TransferControl& control) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    if (source.is_server() || destination.is_server()) return transfer_tree(source, destination, control);
    const std::string* to = destination.local_path();
    if (!to) return fail(std::string(kInsideArchive));
    if (source.is_archive()) return copy_from_archive(source, *to, control);
    return platform::copy_local_tree(source.text(), *to, progress_of(control));
}

std::string left_out_text(std::uint64_t count, std::string_view one, std::string_view many, std::string_view done) {
    return count == 1 ? fmt::format("1 {} was not {}", one, done) : fmt::format("{} {} were not {}", count, many, done);
}

std::string job_title(const std::vector<UndoEntry>& entries) {
    std::size_t moved = 0, made = 0, recycled = 0;
    bool renames = true;
    for (const UndoEntry& e : entries) {
        switch (e.kind) {
            case UndoEntry::Kind::Moved: {
                ++moved;
                auto a = parent_folder(e.path), b = parent_folder(e.to);
                if (a.has_value() != b.has_value() || (a && !paths_equal(*a, *b))) renames = false;
                break;
            }
            case UndoEntry::Kind::Made: ++made; break;
            case UndoEntry::Kind::Recycled: ++recycled; break;
            default: break;
        }
    }
    if (moved) return renames && moved == entries.size() ? "Rename" : "Move of " + count_text(moved);
    if (made) return entries.size() == 1 ? "New Item" : "Copy of " + count_text(made);
    if (recycled) return "Delete of " + count_text(recycled);
    return "Last Change";
}

std::uint64_t item_size(const ItemLocation& item, TransferControl& control) {
    if (item.is_server()) {
        const ServerPath& server = item.server();
        if (auto listed = listed_file(server)) return listed->size;
        auto conn = connection_for(server);
        if (!conn) return 0;
        auto meta = (*conn)->stat(server.path);
        if (!meta) return 0;
        if (!meta->is_dir || meta->is_link) return meta->size;
        return tree_size(**conn, server.path, *meta, control.stopped);
    }
    if (item.is_archive()) {
        const auto facts = archive_entry_facts(item.archive_file(), item.inner());
        return facts ? facts->size : 0;
    }
    struct stat st {};
    if (::lstat(item.text().c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    auto entries = list_any(item);
    if (!entries) return 0;
    std::uint64_t sum = 0;
    for (const ItemLocation& e : *entries) {
        if (control.stopped.load()) break;
        sum += item_size(e, control);
    }
    return sum;
}

Result<void> move_item(const ItemLocation& source, const ItemLocation& destination, TransferControl& control) {
    const bool remote_source = source.is_server(), remote_destination = destination.is_server();
    const std::string name = name_of(source);
    if (!remote_source && !remote_destination) {
        const std::string* from = source.local_path();
        const std::string* to = destination.local_path();
        if (!from || !to) return fail(std::string(kInsideArchive));
        if (platform::item_exists(*to)) return fail(fmt::format("There's already something at {}.", *to));
        struct stat a {}, b {};
        const auto parent = destination.parent();
        const bool across = ::lstat(from->c_str(), &a) == 0 && parent && ::stat(parent->text().c_str(), &b) == 0 &&
                            a.st_dev != b.st_dev;
        if (across) control.total_bytes += item_size(source, control);
        return platform::move_local_item(*from, *to, progress_of(control));
    }
    if (item_facts(destination)) return fail(fmt::format("There's already something at {}.", destination.display()));
    if (remote_source && remote_destination) {
        auto renamed = remote_rename(source.server(), destination.server());
        if (renamed) return {};
        if (renamed.error().kind != RemoteErrorKind::CrossDevice)
            return fail(fmt::format("Couldn't move {}: {}", name, remote_error_text(renamed.error())));
    }
    // Between a server and this computer, or between two servers: copy,
    // then remove the original.
    control.total_bytes += item_size(source, control);
    if (auto copied = copy_local_tree(source, destination, control); !copied) {
        if (copied.error() == Error::stopped()) return copied;
        return fail(fmt::format("Couldn't move {}: {}", name, copied.error().message));
    }
    if (remote_source) {
        if (auto gone = remote_delete(source.server()); !gone)
            return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, remote_error_text(gone.error())));
        return {};
    }
    const std::string* local = source.local_path();
    if (!local) return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, kInsideArchive));
    if (auto gone = platform::remove_tree_forced(*local); !gone)
        return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, gone.error().message));
    return {};
}

Result<void> move_item(const std::string& source, const std::string& destination, TransferControl& control) {
    return move_item(ItemLocation::parse(source), ItemLocation::parse(destination), control);
}

std::optional<std::string> transfer_item(const ItemLocation& from, const ItemLocation& into, bool copy,
                                         const ClashCallback& ask, TransferOutcome& outcome, TransferControl& control) {
    const std::string name = from.name();
    const std::string name_text = utf8_lossy(name);
    if (name.empty()) {
        outcome.errors.push_back(fmt::format("Can't {} a drive.", copy ? "copy" : "move"));
        return std::nullopt;
    }
    if (is_inside_itself({from}, into)) {
        outcome.errors.push_back(fmt::format("Can't put {} inside itself.", name_text));
        return std::nullopt;
    }
    const auto taken = [](const std::string& path) { return exists_anywhere(ItemLocation::parse(path)); };
    const auto free_name = [&](const char* word) {
        return ItemLocation::parse(platform::unused_name(into.text(), name, word, taken));
    };
    ItemLocation destination;
    const auto parent = from.parent();
    if (parent && parent->same_place(into)) {
        if (!copy) return std::nullopt;
        destination = free_name("copy");
    } else {
        destination = into.child(name);
    }
    // Archives are only read: nothing goes into one.
    if (destination.is_archive()) {
        outcome.errors.push_back(fmt::format("Couldn't {} {}: {}", copy ? "copy" : "move", name_text, kInsideArchive));
        return std::nullopt;
    }
    // A plain local file for a server looks at its destination as its
    // upload begins; a clash is asked about as below.
    const std::string* local = copy ? plain_file_to_server(from, destination) : nullptr;
    std::optional<FreeUpload> free;
    if (local) free = upload_if_listed_free(*local, destination.server(), control);
    if (local && !free) free = upload_if_free(*local, destination.server(), destination.server().path, control);
    if (free && !free->taken) {
        // Something took the name after the job's listing: it stays, and
        // the clash is asked about below.
        const bool taken_meanwhile = !free->sent && free->sent.error().kind == RemoteErrorKind::AlreadyExists &&
                                     free->sent.error().text.starts_with(kTakenMeanwhile);
        if (!taken_meanwhile) return copied_to(from, destination, from_remote(free->sent, control), outcome);
        free.reset();
    }
    auto existing = free ? facts_from_remote(*free->taken) : item_facts(destination);
    if (!existing) {
        const std::size_t errors_before = outcome.errors.size();
        auto done = copy_item(from, destination, copy, outcome, control);
        // Another program took the name while the copy ran: its item stays,
        // and the clash is asked about as it would have been at the start.
        // A name taken inside the folder the copy made is no such clash.
        if (done || outcome.stopped || outcome.errors.size() != errors_before + 1) return done;
        const std::size_t at = outcome.errors.back().find(kTakenMeanwhile);
        if (at == std::string::npos ||
            std::string_view(outcome.errors.back())
                .substr(at + kTakenMeanwhile.size())
                .starts_with(utf8_lossy(destination.text()) + "/"))
            return done;
        existing = item_facts(destination);
        if (!existing) return done;
        outcome.errors.pop_back();
    }
    // The item itself, met through a link to its folder or under another
    // of its names: there is nothing to ask and nothing to do.
    if (same_local_item(from, destination)) {
        outcome.notes.push_back(fmt::format("{} is already there", name_text));
        return std::nullopt;
    }
    std::optional<ItemFacts> incoming;
    if (from.is_archive()) incoming = archive_entry_facts(from.archive_file(), from.inner());
    else if (auto facts = item_facts(from)) incoming = *facts;
    if (!incoming) {
        outcome.errors.push_back(fmt::format("{} isn't there any more.", name_text));
        return std::nullopt;
    }
    ClashFacts facts{from.text(),      destination.text(), incoming->size,   existing->size, incoming->modified,
                     existing->modified, incoming->is_dir,   existing->is_dir};
    switch (ask(facts)) {
        case ClashChoice::Replace: {
            if (destination.is_server())
                return replace_on_server(from, destination, copy, !incoming->is_dir && !existing->is_dir, outcome,
                                         control);
            auto binned = platform::delete_to_recycle_bin(destination.text());
            if (!binned) {
                outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name_text, binned.error().message));
                return std::nullopt;
            }
            const std::size_t recycled_at = outcome.undo.size(), errors_before = outcome.errors.size();
            outcome.undo.push_back(UndoEntry::recycled(destination.text(), *binned));
            outcome.changed.push_back(destination.text());
            auto replaced = copy_item(from, destination, copy, outcome, control);
            if (replaced || !*binned || platform::item_exists(destination.text())) return replaced;
            // The replacement never arrived: the item it was to replace
            // comes back from the Trash, as Undo would bring it.
            if (auto back = platform::restore_from_trash(**binned, destination.text()); !back) {
                if (outcome.errors.size() > errors_before)
                    outcome.errors.back() += fmt::format("; {} stays in the {}: {}", name_text, platform::kBinName,
                                                         back.error().message);
                return replaced;
            }
            outcome.undo.erase(outcome.undo.begin() + std::ptrdiff_t(recycled_at));
            if (outcome.errors.size() > errors_before)
                outcome.errors.back() += fmt::format("; {} was put back as it was", name_text);
            return replaced;
        }
        case ClashChoice::KeepBoth: return copy_item(from, free_name(""), copy, outcome, control);
        case ClashChoice::Skip: ++outcome.skipped; return std::nullopt;
        case ClashChoice::Stop: outcome.stopped = true; return std::nullopt;
        case ClashChoice::Merge: break;
    }
    if (!incoming->is_dir || !existing->is_dir) {
        outcome.errors.push_back(fmt::format("{}: only two folders can be merged.", name_text));
        return std::nullopt;
    }
    auto inner = list_any(from);
    if (!inner) {
        outcome.errors.push_back(fmt::format("Couldn't read {}: {}", name_text, inner.error().message));
        return std::nullopt;
    }
    for (const ItemLocation& entry : *inner) {
        if (outcome.stopped) break;
        if (!pause_gate(control)) {
            outcome.stopped = true;
            break;
        }
        transfer_item(entry, destination, copy, ask, outcome, control);
    }
    if (!copy) {
        auto left = list_any(from);
        bool removed = false;
        if (left && left->empty()) {
            if (from.is_server()) removed = remote_remove_folder(from.server()).has_value();
            else if (const std::string* folder = from.local_path()) removed = ::rmdir(folder->c_str()) == 0;
        }
        if (removed) {
            outcome.undo.push_back(UndoEntry::removed_empty_folder(from.text()));
            outcome.changed.push_back(from.text());
        }
    }
    outcome.changed.push_back(destination.text());
    return destination.text();
}

bool CopyMoveRequest::involves_server() const {
    return target.is_server() || std::any_of(items.begin(), items.end(), [](const ItemLocation& i) { return i.is_server(); });
}

std::vector<std::string> CopyMoveRequest::item_texts() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const ItemLocation& item : items) out.push_back(item.text());
    return out;
}

CopyMoveRequest copy_move_request(const std::vector<std::string>& items, const std::string& target, bool copy) {
    CopyMoveRequest request{parse_locations(items), ItemLocation::parse(target), copy};
    request.copy = copies_anyway(request.items, copy);
    if (!request.copy)
        std::erase_if(request.items, [&](const ItemLocation& item) { return lies_directly_in(item, request.target); });
    return request;
}

namespace {

// The job's size, once: its items and, for a copy, their bytes.
void measure_job(const std::vector<ItemLocation>& items, bool copy, TransferControl& control) {
    if (control.total_bytes.load() != 0) return;
    control.total_items = items.size();
    if (!copy) return;
    control.measuring = true;
    std::uint64_t sum = 0;
    for (const ItemLocation& item : items) sum += item_size(item, control);
    control.total_bytes = sum;
    control.measuring = false;
}

// The items one after another on this thread, with the job's listings of
// their folders, and the look at what was sent once they are done.
TransferOutcome transfer_in_turn(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy,
                                 const ClashCallback& ask, TransferControl& control, bool measure = true) {
    TransferOutcome outcome;
    // Stop is seen while a server is silent during the job's transfers;
    // the looks at what arrived, after them, still go.
    std::optional<JobStopScope> stop_scope(std::in_place, control.stopped);
    std::optional<JobListings> listings;
    if (copy) listings.emplace(items, target);
    if (measure) measure_job(items, copy, control);
    SentFilesCheck sent;
    {
        NextUploadScope next;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ItemLocation& item = items[i];
            if (outcome.stopped) break;
            if (!pause_gate(control)) {
                outcome.stopped = true;
                break;
            }
            next.clear();
            if (copy && i + 1 < items.size()) announce_if_listed_free(items[i + 1], target);
            if (auto now = transfer_item(item, target, copy, ask, outcome, control))
                outcome.done.push_back(std::move(*now));
            ++control.items_done;
            forget_job_names(item, target);
        }
    }
    listings.reset();
    stop_scope.reset();
    report_sent_files(sent.check(), outcome);
    complete_server_stamps(outcome.undo);
    return outcome;
}

// How many runs a copy's items go up in at once: more than one only for
// plain local files sent to a server that takes requests side by side,
// every name (and its part file) free in the target's listing, so that no
// question comes up and no item waits for another.
std::size_t side_by_side_runs(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy) {
    if (!copy || !target.is_server() || items.size() < 2 * kSideBySideRun) return 1;
    for (const ItemLocation& item : items) {
        if (const auto parent = item.parent(); !parent || parent->same_place(target)) return 1;
        if (!plain_file_to_server(item, target.child(item.name()))) return 1;
    }
    auto conn = connection_for(target.server());
    if (!conn || !(*conn)->sends_beside_rename()) return 1;
    auto listed = list_server_folder(target.server(), target.server().path);
    if (!listed) return 1;
    std::set<std::string> there;
    for (const RemoteEntry& e : *listed) there.insert(e.name);
    for (const ItemLocation& item : items) {
        const std::string name = item.name();
        if (there.contains(name) || there.contains(std::string(quill::name(server_part_path(name))))) return 1;
    }
    return std::min(kSideBySideRuns, items.size() / kSideBySideRun);
}

// The items in `runs` runs of names at once, each on a thread of its own on
// this thread's connection lane, as one job: one question at a time, the
// outcomes joined in the items' order.
TransferOutcome transfer_side_by_side(const std::vector<ItemLocation>& items, const ItemLocation& target,
                                      const ClashCallback& ask, TransferControl& control, std::size_t runs) {
    measure_job(items, true, control);
    std::mutex asking;
    const ClashCallback one_at_a_time = [&](const ClashFacts& facts) {
        std::lock_guard guard(asking);
        return ask(facts);
    };
    std::vector<std::vector<ItemLocation>> parts(runs);
    for (std::size_t r = 0; r < runs; ++r)
        parts[r].assign(items.begin() + static_cast<std::ptrdiff_t>(items.size() * r / runs),
                        items.begin() + static_cast<std::ptrdiff_t>(items.size() * (r + 1) / runs));
    std::vector<TransferOutcome> outcomes(runs);
    side_by_side(runs, [&](std::size_t r) {
        outcomes[r] = transfer_in_turn(parts[r], target, true, one_at_a_time, control, false);
    });
    TransferOutcome joined;
    for (std::size_t r = 0; r < runs; ++r) {
        TransferOutcome& o = outcomes[r];
        std::move(o.done.begin(), o.done.end(), std::back_inserter(joined.done));
        std::move(o.changed.begin(), o.changed.end(), std::back_inserter(joined.changed));
        std::move(o.undo.begin(), o.undo.end(), std::back_inserter(joined.undo));
        std::move(o.errors.begin(), o.errors.end(), std::back_inserter(joined.errors));
        std::move(o.notes.begin(), o.notes.end(), std::back_inserter(joined.notes));
        joined.skipped += o.skipped;
        joined.stopped = joined.stopped || o.stopped;
    }
    return joined;
}

}  // namespace

TransferOutcome run_transfer(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy,
                             const ClashCallback& ask, TransferControl& control) {
    const std::size_t runs = side_by_side_runs(items, target, copy);
    TransferOutcome outcome = runs > 1 ? transfer_side_by_side(items, target, ask, control, runs)
                                       : transfer_in_turn(items, target, copy, ask, control);
    if (const std::uint64_t specials = control.specials_skipped.load())
        outcome.notes.push_back(left_out_text(specials, "special file", "special files", "copied"));
    for (std::string& note : left_out_notes(control.take_left_out())) outcome.notes.push_back(std::move(note));
    set_status(control, "");
    return outcome;
}

TransferOutcome run_transfer(const std::vector<std::string>& items, const std::string& target, bool copy,
                             const ClashCallback& ask, TransferControl& control) {
    return run_transfer(parse_locations(items), ItemLocation::parse(target), copy, ask, control);
}

}  // namespace quill
