// The walk of Compare Folders, the row order and the sync plan.
#include "base/text.hpp"
#include "fsys/compare.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/transfer.hpp"
#include "platform/file_ops.hpp"

namespace quill {

std::string_view compare_status_label(CompareStatus status) {
    switch (status) {
        case CompareStatus::OnlyLeft: return "Only left";
        case CompareStatus::OnlyRight: return "Only right";
        case CompareStatus::NewerLeft: return "Newer left";
        case CompareStatus::NewerRight: return "Newer right";
        case CompareStatus::Different: return "Different";
        case CompareStatus::Same: return "Same";
    }
    // Reached only by a value outside the enum, as every enumerator returns from the switch.
    return "";
}

namespace {

// Takes the error number as an argument because cleanup calls such as close may change errno
// before the text is built. The folder name is raw bytes from the system, so it is made valid
// UTF-8 for display.
std::string read_failure(const std::string& folder, int err) {
    return fmt::format("Couldn't read {}: {}", utf8_lossy(folder), std::strerror(err));
}

// The identity of a folder on its file system.
using FolderId = std::pair<std::uint64_t, std::uint64_t>;

// A server folder listed now, past the listing cache; every entry stays,
// a failure is the listing's own text. Each folder gets an identity of its
// own, so that the walk takes each one up once.
Result<std::vector<SideEntry>> read_server_side(const ServerPath& where) {
    auto listed = list_server_folder(where, where.path);
    // A failed listing ends the read here instead of giving an empty list, which the walk would
    // take for an empty folder and turn into one-sided rows.
    if (!listed) return fail(remote_error_text(listed.error()));
    static constexpr std::uint64_t kServerDevice = ~std::uint64_t{0};
    static std::atomic<std::uint64_t> next_identity{1};
    std::vector<SideEntry> out;
    out.reserve(listed->size());
    for (RemoteEntry& e : *listed) {
        SideEntry side;
        side.name = std::move(e.name);
        side.is_folder = e.meta.is_dir;
        side.size = side.is_folder ? 0 : e.meta.size;
        // Negative times become 0, the value that means unknown; read_local_side does the same, so
        // both kinds of side follow one rule.
        side.modified = e.meta.modified > 0 ? e.meta.modified : 0;
        side.device = kServerDevice;
        // The counter is shared by all comparisons and is atomic, since a stopped worker may still
        // be listing while its successor runs. No two entries get the same number, so the walk's
        // check for folders already seen lets server folders through.
        side.inode = next_identity.fetch_add(1);
        side.walkable = !(e.meta.is_dir && e.meta.is_link);
        out.push_back(std::move(side));
    }
    // The walk merges two lists by name in a single pass, so both readers must sort by the same
    // plain byte order.
    std::sort(out.begin(), out.end(), [](const SideEntry& a, const SideEntry& b) { return a.name < b.name; });
    return out;
}

Result<std::vector<SideEntry>> read_local_side(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(read_failure(folder, errno));
    // From here the directory stream owns fd: closedir closes it too, and only the failure branch
    // below closes it directly. fd stays usable for the fstatat calls until then.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return fail(read_failure(folder, err));
    }
    std::vector<SideEntry> out;
    for (;;) {
        // readdir returns null both at the end of the folder and on an error, and only errno tells
        // them apart, so it has to be cleared before each call.
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) {
                int err = errno;
                ::closedir(dir);
                return fail(read_failure(folder, err));
            }
            break;
        }
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW gives the facts of the link itself, which is how links are
        // recognised below. An entry that can't be examined is skipped and doesn't fail the whole
        // folder.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
        if (S_ISLNK(st.st_mode)) {
            // A link counts only when it leads to a folder, with that folder's facts.
            struct stat target {};
            if (::fstatat(fd, d->d_name, &target, 0) != 0 || !S_ISDIR(target.st_mode)) continue;
            // Device and inode now belong to the target, so a link back up the tree carries the
            // identity of a folder the walk has already recorded.
            st = target;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        SideEntry e;
        e.name = std::string(name);
        e.is_folder = S_ISDIR(st.st_mode);
        e.size = e.is_folder ? 0 : static_cast<std::uint64_t>(st.st_size);
        e.modified = st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const SideEntry& a, const SideEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace

Result<std::vector<SideEntry>> read_side(const ItemLocation& folder) {
    if (folder.is_server()) return read_server_side(folder.server());
    // A folder inside an archive is no folder on the disk.
    if (const std::string* local = folder.local_path()) return read_local_side(*local);
    // An archive path is reported with ENOTDIR, so it reads like any other folder that couldn't be
    // opened.
    return fail(read_failure(folder.text(), ENOTDIR));
}

// Keeps the kind of location: on a server only the path changes and the rest of the ServerPath is
// carried over, a local path stays local, and any other text is parsed again after joining.
ItemLocation below(const ItemLocation& folder, std::string_view relative) {
    if (relative.empty()) return folder;
    if (folder.is_server()) {
        ServerPath at = folder.server();
        at.path = join_relative(at.path, relative);
        return ItemLocation::on_server(std::move(at));
    }
    if (folder.is_local()) return ItemLocation::local(join_relative(folder.text(), relative));
    return ItemLocation::parse(join_relative(folder.text(), relative));
}

// Appends the non-empty components one by one, so doubled, leading or trailing slashes in
// `relative` vanish: "/a" with "b//c/" gives "/a/b/c". A folder that already ends in "/" gets no
// second one. Components such as ".." are copied as they are, not resolved.
std::string join_relative(const std::string& folder, std::string_view relative) {
    std::string out = folder;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) {
            if (out.empty() || out.back() != '/') out += '/';
            out.append(relative.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// Times up to 2 seconds apart count as equal. With left at 100 and right at 102, equal sizes give
// Same and unequal sizes give Different; with right at 103 either case gives NewerRight.
// `ignore_times` matters only for equal sizes: files of unequal size are still ranked by time.
CompareStatus compare_two_files(const SideInfo& left, const SideInfo& right, bool ignore_times) {
    std::int64_t delta = left.modified > right.modified ? left.modified - right.modified : right.modified - left.modified;
    // Equal times would pick NewerRight here, but then delta is 0 and neither return below uses
    // this value.
    CompareStatus newer = left.modified > right.modified ? CompareStatus::NewerLeft : CompareStatus::NewerRight;
    if (left.size != right.size) return delta <= 2 ? CompareStatus::Different : newer;
    if (!ignore_times && delta >= 3) return newer;
    return CompareStatus::Same;
}

namespace {

// Whether two local files hold the same bytes; a file that can't be read
// (or a stop) gives nothing.
std::optional<bool> same_contents(const std::string& a, const std::string& b, const std::atomic<bool>& stop) {
    // The hashing call needs a byte counter; these two are local and their values are not used.
    std::atomic<std::uint64_t> count_a{0}, count_b{0};
    auto da = platform::sha256_file(a, count_a, stop);
    if (!da) return std::nullopt;
    auto db = platform::sha256_file(b, count_b, stop);
    if (!db) return std::nullopt;
    return *da == *db;
}

SideInfo info_of(const SideEntry& e) { return SideInfo{e.size, e.modified, e.is_folder}; }

}  // namespace

// Lower-cases each path once into a key that remembers its row's index, sorts the keys, then moves
// the rows into place, so no path is converted again per comparison. Thus "a" comes before "B",
// though plain byte order would put "B" first.
void sort_compare_rows(std::vector<CompareRow>& rows) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(unicode_lower(rows[i].path), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CompareRow> sorted;
    sorted.reserve(rows.size());
    for (auto& k : keys) sorted.push_back(std::move(rows[k.second]));
    rows = std::move(sorted);
}

// Parses both texts into locations and hands over to the overload below, which does the walk.
CompareOutcome compare_folders(const std::string& left, const std::string& right, bool include_subfolders,
                               bool compare_contents, bool ignore_times, const std::atomic<bool>& stop,
                               std::atomic<std::uint64_t>& items_read) {
    return compare_folders(ItemLocation::parse(left), ItemLocation::parse(right), include_subfolders, compare_contents,
                           ignore_times, stop, items_read);
}

// Walks both trees together with a stack of relative paths, not by recursion. A folder on only one
// side becomes a single row and its contents are not listed; a folder on both sides gets no row
// and is only queued for walking. Any failed listing discards the rows gathered so far.
CompareOutcome compare_folders(const ItemLocation& left, const ItemLocation& right, bool include_subfolders,
                               bool compare_contents, bool ignore_times, const std::atomic<bool>& stop,
                               std::atomic<std::uint64_t>& items_read) {
    // Contents are read only where both sides are on this computer.
    const bool contents_readable = compare_contents && left.is_local() && right.is_local();
    // The empty path stands for the two compared folders themselves, so the loop starts with them.
    std::vector<std::string> work{std::string()};
    std::vector<CompareRow> rows;
    std::set<FolderId> seen_left, seen_right;
    auto stopped = [] { return fail(std::string(kCompareStopped)); };
    bool first = true;
    while (!work.empty()) {
        if (stop.load()) return stopped();
        std::string rel = std::move(work.back());
        work.pop_back();
        const ItemLocation lpath = below(left, rel), rpath = below(right, rel);
        auto lside = read_side(lpath);
        if (!lside) return std::unexpected(lside.error());
        auto rside = read_side(rpath);
        if (!rside) return std::unexpected(rside.error());
        if (first) {
            // The compared folders themselves count as walked (a server's
            // folders have no identity to keep).
            struct stat st {};
            // stat follows links, unlike the listing's first look at an entry, so a compared
            // folder that is itself a link is recorded under its target's identity. Without this,
            // a link inside the tree to its top would be walked once more.
            if (lpath.local_path() && ::stat(lpath.text().c_str(), &st) == 0) seen_left.emplace(st.st_dev, st.st_ino);
            if (rpath.local_path() && ::stat(rpath.text().c_str(), &st) == 0) seen_right.emplace(st.st_dev, st.st_ino);
            first = false;
        }
        // Counts the entries of both sides, so a file present on both adds 2.
        items_read.fetch_add(lside->size() + rside->size());
        std::vector<std::string> deeper;
        auto row_path = [&](const std::string& name) { return rel.empty() ? name : rel + "/" + name; };
        std::size_t i = 0, j = 0;
        const auto& L = *lside;
        const auto& R = *rside;
        while (i < L.size() || j < R.size()) {
            // A side that has run out sorts last, so the rest of the other side drains as
            // one-sided rows. Otherwise the smaller name goes first: with "a", "c" against "b",
            // "c" the rows are only left, only right, then a pair.
            int order = i >= L.size() ? 1 : j >= R.size() ? -1 : L[i].name.compare(R[j].name);
            if (order < 0) {
                rows.push_back({row_path(L[i].name), info_of(L[i]), std::nullopt, CompareStatus::OnlyLeft});
                ++i;
                continue;
            }
            if (order > 0) {
                rows.push_back({row_path(R[j].name), std::nullopt, info_of(R[j]), CompareStatus::OnlyRight});
                ++j;
                continue;
            }
            const SideEntry& a = L[i++];
            const SideEntry& b = R[j++];
            std::string path = row_path(a.name);
            if (a.is_folder && b.is_folder) {
                // Without subfolders, a folder pair leaves no trace in the results, whatever it
                // contains.
                if (!include_subfolders) continue;
                // A folder already walked on either side (a link back into
                // the tree) is not walked again.
                bool new_left = seen_left.emplace(a.device, a.inode).second;
                // Both inserts run before the test below, so each side records its folder even
                // when the other side's was already seen. Joining them with && would skip the
                // second insert.
                bool new_right = seen_right.emplace(b.device, b.inode).second;
                if (new_left && new_right && a.walkable && b.walkable) deeper.push_back(std::move(path));
                continue;
            }
            // A file against a folder of the same name has no meaningful size or time order, so it
            // is Different without further checks.
            if (a.is_folder != b.is_folder) {
                rows.push_back({std::move(path), info_of(a), info_of(b), CompareStatus::Different});
                continue;
            }
            CompareStatus status = compare_two_files(info_of(a), info_of(b), ignore_times);
            // Only pairs that look the same are hashed; a difference in size or time has already
            // settled the status.
            if (status == CompareStatus::Same && contents_readable) {
                auto same = same_contents(join_relative(left.text(), path), join_relative(right.text(), path), stop);
                // Checked before the result is used, because a stop also makes same_contents
                // return nothing, which would otherwise be recorded as Different.
                if (stop.load()) return stopped();
                if (!same || !*same) status = CompareStatus::Different;
            }
            rows.push_back({std::move(path), info_of(a), info_of(b), status});
        }
        // Taken last in, first out: push in reverse so the first name is walked next.
        for (auto it = deeper.rbegin(); it != deeper.rend(); ++it) work.push_back(std::move(*it));
    }
    // Catches a stop that came during the last folder, so a stopped walk doesn't pass for a
    // finished one.
    if (stop.load()) return stopped();
    sort_compare_rows(rows);
    return rows;
}

// --- the sync plan ----------------------------------------------------------

std::string_view sync_mode_text(SyncMode mode) {
    switch (mode) {
        case SyncMode::UpdateRight: return "Update Right (copy what's new or newer on the left)";
        case SyncMode::UpdateLeft: return "Update Left (copy what's new or newer on the right)";
        case SyncMode::BothWays: return "Both Ways (newer wins, nothing deleted)";
        case SyncMode::MirrorRight: return "Mirror to Right (right matches left, deletes)";
    }
    return "";
}

// Different gets no action in the update modes and Both Ways, since neither side is known to be
// newer. Mirror to Right ignores age: NewerRight and Different are copied over from the left as
// well.
std::optional<SyncAction> sync_action_for(CompareStatus status, SyncMode mode) {
    using S = CompareStatus;
    using A = SyncAction;
    switch (mode) {
        case SyncMode::UpdateRight:
            if (status == S::OnlyLeft || status == S::NewerLeft) return A::CopyRight;
            return std::nullopt;
        case SyncMode::UpdateLeft:
            if (status == S::OnlyRight || status == S::NewerRight) return A::CopyLeft;
            return std::nullopt;
        case SyncMode::BothWays:
            if (status == S::OnlyLeft || status == S::NewerLeft) return A::CopyRight;
            if (status == S::OnlyRight || status == S::NewerRight) return A::CopyLeft;
            return std::nullopt;
        case SyncMode::MirrorRight:
            if (status == S::Same) return std::nullopt;
            if (status == S::OnlyRight) return A::DeleteRight;
            return A::CopyRight;
    }
    return std::nullopt;
}

std::vector<SyncItem> sync_plan(const std::vector<CompareRow>& rows, const std::set<std::string>& left_out,
                                SyncMode mode) {
    std::vector<SyncItem> plan;
    for (const auto& row : rows) {
        // Matches the whole path exactly, so leaving out one row has no effect on rows below or
        // beside it.
        if (left_out.contains(row.path)) continue;
        if (auto action = sync_action_for(row.status, mode)) plan.push_back({*action, row.path});
    }
    return plan;
}

SyncCounts sync_counts(const std::vector<CompareRow>& rows, const std::vector<SyncItem>& plan) {
    SyncCounts c;
    for (const auto& item : plan) {
        if (item.action == SyncAction::CopyRight) ++c.to_right;
        else if (item.action == SyncAction::CopyLeft) ++c.to_left;
        else ++c.deletions;
    }
    std::uint64_t differing = 0;
    for (const auto& row : rows)
        if (row.status != CompareStatus::Same) ++differing;
    // Rows the user left out count here too, since they differ but are not in the plan. With 6
    // differing rows and 4 planned items, 2 are left alone. The min keeps the unsigned subtraction
    // from wrapping if the plan is longer than the differing rows.
    c.left_alone = differing - std::min<std::uint64_t>(differing, plan.size());
    return c;
}

std::string sync_summary(const SyncCounts& c) {
    std::string out;
    // Adds a separator only once something has been written, so zero counts leave no gap: 3 to the
    // right and 1 left alone give "3 copied to the right · 1 left alone".
    auto part = [&](std::uint64_t n, std::string_view what) {
        if (n == 0) return;
        if (!out.empty()) out += " · ";
        out += fmt::format("{} {}", n, what);
    };
    part(c.to_right, "copied to the right");
    part(c.to_left, "copied to the left");
    part(c.deletions, "deleted");
    part(c.left_alone, "left alone");
    return out.empty() ? std::string("Nothing to do") : out;
}

std::string sync_button_text(SyncMode mode, const SyncCounts& c) {
    return mode == SyncMode::MirrorRight && c.deletions > 0 ? "Review Deletions…" : "Sync";
}

std::string delete_and_sync_text(const SyncCounts& c) { return fmt::format("Delete {} and Sync", c.deletions); }

std::string review_deletions_heading(const SyncCounts& c) {
    return fmt::format("Mirror will delete {} item{} on the right (to the Trash):", c.deletions,
                       c.deletions == 1 ? "" : "s");
}

// Folder pairs produce no row, so the number in the sentence counts matching files and not
// folders.
std::optional<std::string> folders_match_text(const std::vector<CompareRow>& rows) {
    for (const auto& row : rows)
        if (row.status != CompareStatus::Same) return std::nullopt;
    return fmt::format("The folders match ({}).", count_text(rows.size(), "item", "items"));
}

std::vector<std::pair<CompareStatus, std::string>> differing_top_items(const std::vector<CompareRow>& rows) {
    std::vector<std::pair<CompareStatus, std::string>> out;
    for (const auto& row : rows) {
        if (row.status == CompareStatus::Same) continue;
        // With no "/" in the path, find gives npos and substr keeps the whole path. Nothing is
        // merged: "a/x" and "a/y" give two entries for "a".
        out.emplace_back(row.status, row.path.substr(0, row.path.find('/')));
    }
    return out;
}

// --- one comparison ---------------------------------------------------------

CompareState& CompareState::operator=(CompareState&& other) noexcept {
    if (this != &other) {
        // Must come before `running` is replaced, as this flag is how the old worker is told to
        // stop; it is detached and would otherwise walk on to the end.
        if (running) running->stop->store(true);
        results = std::move(other.results);
        running = std::move(other.running);
        left = std::move(other.left);
        right = std::move(other.right);
        left_out = std::move(other.left_out);
        // An array member can't be assigned as a whole, so its elements are copied.
        std::copy(std::begin(other.show), std::end(other.show), std::begin(show));
        include_subfolders = other.include_subfolders;
        compare_contents = other.compare_contents;
        ignore_times = other.ignore_times;
        reviewing_deletions = other.reviewing_deletions;
        mode = other.mode;
    }
    return *this;
}

CompareState::~CompareState() {
    // The inner check matters after a move: a moved-from optional still holds a value, but its
    // shared pointers are null.
    if (running && running->stop) running->stop->store(true);
}

std::unique_ptr<CompareState> spawn_compare(std::string left, std::string right) {
    auto state = std::make_unique<CompareState>();
    state->left = std::move(left);
    state->right = std::move(right);
    start_compare(*state);
    return state;
}

// The worker gets copies of the paths and options and shares only the two counters, held by
// shared_ptr, so the state may be changed or destroyed while it runs. Option changes take effect
// at the next start.
void start_compare(CompareState& state) {
    auto [sender, receiver] = make_channel<CompareOutcome>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto items = std::make_shared<std::atomic<std::uint64_t>>(0);
    spawn_detached("vornik-compare", [sender = std::move(sender), stop, items, left = state.left, right = state.right,
                                     sub = state.include_subfolders, contents = state.compare_contents,
                                     ignore = state.ignore_times] {
        CompareOutcome outcome = compare_folders(left, right, sub, contents, ignore, *stop, *items);
        sender.send(std::move(outcome));
    });
    // The previous worker is told to stop before its handles are overwritten. Its receiver goes
    // with them, so a late outcome can't be mistaken for the new one.
    if (state.running) state.running->stop->store(true);
    state.running = RunningCompare{std::move(receiver), std::move(stop), std::move(items)};
    state.results = CompareResultsNone{};
    state.reviewing_deletions = false;
    state.left_out.clear();
}

// Returns at once when no outcome has arrived, so it can be called repeatedly. After an outcome is
// taken, `running` is empty and further calls return false until the next start.
bool poll_compare(CompareState& state) {
    if (!state.running) return false;
    auto outcome = state.running->outcome.try_recv();
    if (!outcome) return false;
    state.running.reset();
    // The first dereference opens the optional from the channel and the second the result inside
    // it. A failure stores its sentence in place of the rows, and a stopped comparison counts as a
    // failure here.
    if (*outcome) state.results = std::move(**outcome);
    else state.results = outcome->error().message;
    return true;
}

}  // namespace quill
