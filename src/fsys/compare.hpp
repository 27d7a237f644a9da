#pragma once
// Compare Folders: two folders listed in step, every item given a status
// (only on one side, newer on one side, different, or the same), and the
// sync plan that a sync mode derives from those rows.
//
// The comparison runs on a worker thread of its own; it shares only a stop
// flag and an items-read counter with the interface, and its one outcome
// crosses by a channel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "fsys/location.hpp"

namespace quill {

// The status of one row, in the order of the window's filter buttons.
enum class CompareStatus : std::uint8_t { OnlyLeft = 0, OnlyRight = 1, NewerLeft = 2, NewerRight = 3, Different = 4, Same = 5 };
inline constexpr int kCompareStatusCount = 6;

// "Only left", "Only right", "Newer left", "Newer right", "Different", "Same".
std::string_view compare_status_label(CompareStatus status);

// What the walk knows of one side of a row.
struct SideInfo {
    std::uint64_t size = 0;     // bytes; 0 for folders
    std::int64_t modified = 0;  // Unix seconds; 0 when unknown
    bool is_folder = false;
    bool operator==(const SideInfo&) const = default;
};

// One row: the item's path below both compared folders ("/"-joined).
struct CompareRow {
    std::string path;
    std::optional<SideInfo> left;
    std::optional<SideInfo> right;
    CompareStatus status = CompareStatus::Same;
};

// What a comparison ended with: its rows, or the sentence shown instead.
using CompareOutcome = Result<std::vector<CompareRow>>;

// The sentence a stopped comparison ends with.
inline constexpr std::string_view kCompareStopped = "Stopped.";

// One item of a listed side.
struct SideEntry {
    std::string name;  // the bytes the system gave
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool is_folder = false;
    std::uint64_t device = 0;  // the folder's own (for a link, its target's)
    std::uint64_t inode = 0;
    // Clear for a server's link to a folder: a server names no identity for
    // its folders, so a link back up the tree couldn't be told from a new
    // folder, and such links are compared as folders but not walked into.
    bool walkable = true;
};

// The items of one local folder: files and folders, a link to a folder as a
// folder with its target's facts; links to files, broken links, FIFOs,
// sockets and devices left out. "Couldn't read {}: {}" when the folder can't
// be opened or read.
// A server folder's items are its listing's; a folder inside an archive
// can't be read.
Result<std::vector<SideEntry>> read_side(const ItemLocation& folder);

// The path of the item `relative` ("/"-separated, may be empty) below `folder`.
std::string join_relative(const std::string& folder, std::string_view relative);
// The item `relative` names below a folder, of the folder's kind.
ItemLocation below(const ItemLocation& folder, std::string_view relative);

// The status of two files from their facts, before any contents are read:
// Same here means "equal unless the contents say otherwise".
CompareStatus compare_two_files(const SideInfo& left, const SideInfo& right, bool ignore_times);

// Compares the two folders. Every folder that can't be listed, at any depth,
// ends the comparison with its sentence, so nothing is ever planned from a
// listing that is missing; a stop ends it with "Stopped.". Each side keeps the
// folders it walked (device and inode), so a link back into the tree is not
// walked again. Under `compare_contents` a pair whose contents can't be read
// is Different.
CompareOutcome compare_folders(const ItemLocation& left, const ItemLocation& right, bool include_subfolders,
                               bool compare_contents, bool ignore_times, const std::atomic<bool>& stop,
                               std::atomic<std::uint64_t>& items_read);
// The same for two path texts, each read once.
CompareOutcome compare_folders(const std::string& left, const std::string& right, bool include_subfolders,
                               bool compare_contents, bool ignore_times, const std::atomic<bool>& stop,
                               std::atomic<std::uint64_t>& items_read);

// Sorts rows by their lower-cased path (full Unicode lower-casing), byte by
// byte, equal keys keeping their order.
void sort_compare_rows(std::vector<CompareRow>& rows);

// --- the sync plan ----------------------------------------------------------

enum class SyncMode : std::uint8_t { UpdateRight = 0, UpdateLeft = 1, BothWays = 2, MirrorRight = 3 };
inline constexpr int kSyncModeCount = 4;
std::string_view sync_mode_text(SyncMode mode);

enum class SyncAction : std::uint8_t { CopyRight = 0, CopyLeft = 1, DeleteRight = 2 };

struct SyncItem {
    SyncAction action = SyncAction::CopyRight;
    std::string path;
    bool operator==(const SyncItem&) const = default;
};

// The action a row of this status gets in this mode, if any.
std::optional<SyncAction> sync_action_for(CompareStatus status, SyncMode mode);

// The plan for every row (shown or hidden) that has an action, in row order;
// rows whose path is in `left_out` get none.
std::vector<SyncItem> sync_plan(const std::vector<CompareRow>& rows, const std::set<std::string>& left_out,
                                SyncMode mode);

// The counts the sync row shows for a plan.
struct SyncCounts {
    std::uint64_t to_right = 0;
    std::uint64_t to_left = 0;
    std::uint64_t deletions = 0;
    std::uint64_t left_alone = 0;  // rows that differ and get no action
};
SyncCounts sync_counts(const std::vector<CompareRow>& rows, const std::vector<SyncItem>& plan);

// "{} copied to the right · {} copied to the left · {} deleted · {} left
// alone" with only the non-zero parts, or "Nothing to do".
std::string sync_summary(const SyncCounts& counts);
// "Review Deletions…" in Mirror to Right with deletions planned, else "Sync".
std::string sync_button_text(SyncMode mode, const SyncCounts& counts);
// "Delete {} and Sync".
std::string delete_and_sync_text(const SyncCounts& counts);
// "Mirror will delete {} item{} on the right (to the Trash):".
std::string review_deletions_heading(const SyncCounts& counts);
// "The folders match ({} items)." when every row is Same (or there are
// none), else nothing.
std::optional<std::string> folders_match_text(const std::vector<CompareRow>& rows);

// For every row that differs: its status and the first component of its path.
std::vector<std::pair<CompareStatus, std::string>> differing_top_items(const std::vector<CompareRow>& rows);

// --- one comparison and the window's choices about it ----------------------

struct RunningCompare {
    Receiver<CompareOutcome> outcome;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<std::uint64_t>> items_read;
};

struct CompareResultsNone {};
struct CompareState {
    // none yet, the rows, or the failure sentence
    std::variant<CompareResultsNone, std::vector<CompareRow>, std::string> results;
    std::optional<RunningCompare> running;
    std::string left;
    std::string right;
    std::set<std::string> left_out;
    bool show[kCompareStatusCount] = {true, true, true, true, true, false};
    bool include_subfolders = true;
    bool compare_contents = false;
    bool ignore_times = false;
    bool reviewing_deletions = false;
    SyncMode mode = SyncMode::UpdateRight;

    CompareState() = default;
    CompareState(CompareState&&) noexcept = default;
    CompareState& operator=(CompareState&& other) noexcept;
    CompareState(const CompareState&) = delete;
    CompareState& operator=(const CompareState&) = delete;
    // Stops the running comparison, whose outcome is then dropped unread.
    ~CompareState();

    const std::vector<CompareRow>* rows() const { return std::get_if<std::vector<CompareRow>>(&results); }
    const std::string* failure() const { return std::get_if<std::string>(&results); }
};

// A new state for the two folders with its comparison already started.
std::unique_ptr<CompareState> spawn_compare(std::string left, std::string right);
// Starts (or restarts) the comparison with the state's current options;
// forgets the rows, the rows left out and the review page.
void start_compare(CompareState& state);
// Takes the running comparison's outcome when it has arrived; true when the
// results changed.
bool poll_compare(CompareState& state);

}  // namespace quill
