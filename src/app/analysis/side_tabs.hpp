#pragma once
// The bodies of the side panel's five tabs (File types, Sizes, Changes,
// Duplicates, Sequences), their list rows, the description of the entry
// under the pointer, and the collection of the tabs' background work
// (snapshot loads and file dialogs, duplicate and sequence searches, the
// Sizes histogram) once per frame.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/analysis/side_state.hpp"
#include "gui/frame.hpp"

namespace quill {

struct AnalysisEnv;

// --- the tab bodies ------------------------------------------------------------

void file_types_tab(AnalysisEnv& app);
void sizes_tab(AnalysisEnv& app);
void changes_tab(AnalysisEnv& app);
void duplicates_tab(AnalysisEnv& app);
void sequences_tab(AnalysisEnv& app);

// Once per frame before the panels: takes what the tabs' workers sent.
void poll_side_jobs(AnalysisEnv& app, const gui::Frame& frame);

// At quit: stops the tabs' workers (the duplicate search, the sequence
// search, the size count) and waits, at most `limit` in all, until each has
// ended, so none still works while the window's objects go. Whether all
// have.
bool stop_side_jobs(AnalysisEnv& app, std::chrono::milliseconds limit);

// After a new or changed tree is installed: the results that belong to the
// old tree go, the snapshot is compared again.
void side_panel_tree_changed(AnalysisEnv& app);

// --- File types ------------------------------------------------------------------

enum class ExtensionAction : std::uint8_t { FindAll = 0, ToggleHighlight = 1, AddToExclusion = 2, CopyExtension = 3, None = 255 };

// ".{}" or "(none)" for files without an extension.
std::string extension_label(std::string_view extension);

// The exclusion pattern "*.{}" may be made of this extension: not empty and
// without a line break, "*" or "?" (which would add or widen patterns).
bool exclusion_allowed(std::string_view extension);

// Carries out a row's command or click on the application state.
void run_extension_action(AnalysisEnv& app, ExtensionAction action, const std::string& extension);

// The right-click menu of a File types row, in an open popup.
ExtensionAction extension_menu(std::string_view extension, bool highlighted);

// The scanned folder's own name: the last part of the root path ("" for "/").
std::string root_entry_name(const AnalysisEnv& app);

// --- Sizes -------------------------------------------------------------------------

// The label and (lower, upper) bounds of a size range; an upper bound of 0
// means none.
std::string_view size_range_label(std::size_t range);
std::pair<std::uint64_t, std::uint64_t> size_range_bounds(std::size_t range);

// A range's figures: "{} files · {}" (one file: "1 file · {}").
std::string size_bucket_text(std::uint64_t files, std::uint64_t bytes);

// Starts counting the Sizes histogram of the folder in view (at once for a
// small folder, else on a worker), so that the tab has it when opened.
void prepare_size_histogram(AnalysisEnv& app);

// The filter's (min, max) after a click on a range: the range's bounds, or
// (0, 0) when that range was the one selected.
std::pair<std::uint64_t, std::uint64_t> size_range_click(std::size_t range, std::uint64_t min_size,
                                                         std::uint64_t max_size);

// --- Changes ---------------------------------------------------------------------

// "Quillaton {} {}.vnsnap": the root's name with everything but letters and
// digits turned into "_" and "_" trimmed at both ends, and the local time
// "%Y-%m-%d %H%M".
std::string snapshot_file_name(std::string_view root_name, std::time_t when);

// Whether an item of the change list existed in the snapshot: by its place
// in the ChangeTree (a file that was empty there and grew is not new).
bool existed_before(const ChangeTree& changes, const ChangeItem& item);

// The counts of new, deleted, grown and shrunk entries.
ChangeCounts change_counts(const ChangeTree& changes, std::span<const ChangeItem> list);

// Starts loading a snapshot for comparison on a worker; an earlier load
// still running is abandoned.
void open_snapshot(AnalysisEnv& app, const std::string& file);

// Writes a snapshot and gives the tab's message: "Saved {}" or "Couldn't
// save the snapshot: {}".
std::string snapshot_save_message(const std::string& file, std::string_view root, const ScanNode& tree);

// Writes the snapshot of the current tree to `file` on a worker (the window
// keeps drawing); the message comes with a later frame.
void save_snapshot_to(AnalysisEnv& app, const std::string& file);

// Compares the current tree with the loaded snapshot again.
void apply_snapshot_compare(AnalysisEnv& app);

// --- Duplicates --------------------------------------------------------------------

// "{} sets of duplicates · {} could be freed" ("1 set of duplicates · …").
std::string duplicates_summary(std::span<const DupeGroup> groups);

// "{} copies · {} each · {} extra".
std::string duplicate_header(const DupeGroup& group);

// Starts a search over the full tree (nothing without a tree, and nothing
// for an analysis of a server folder).
void start_duplicates(AnalysisEnv& app);

// The analysis is of a server folder, whose files can't be read locally.
bool analysis_is_remote(const AnalysisEnv& app);

// --- Sequences ---------------------------------------------------------------------

// The gaps as "1004, 1010–1012", with "…" when more frames are missing than
// the stored gaps hold.
std::string sequence_missing_text(const Sequence& sequence);

// The Custom filter pattern that matches the sequence's frames and nothing
// beside them.
std::string sequence_pattern(const Sequence& sequence);

// The hover card's lines.
std::vector<std::string> sequence_card_lines(const AnalysisEnv& app, const Sequence& sequence);

// The file-system path of a node of the full tree; the walk ends at an
// index out of range.
std::string full_tree_path(const AnalysisEnv& app, std::span<const std::uint32_t> path);

// Where a folder of the full tree lies below the scanned folder ("shots/shotA");
// the scanned folder itself by its name.
std::string folder_below_root(const AnalysisEnv& app, std::span<const std::uint32_t> path);

// A row's name: the sequence's display name, and " — " with its folder when
// another sequence of the list has the same name.
std::vector<std::string> sequence_row_names(const AnalysisEnv& app, std::span<const Sequence> rows);

// Starts a sequence search over the full tree with the tab's minimum.
void start_sequences(AnalysisEnv& app);

// What a click on a sequence does: the Custom filter takes its pattern,
// bound to the sequence's folder, and the folder is revealed.
void open_sequence(AnalysisEnv& app, const Sequence& sequence);

// --- the entry under the pointer -------------------------------------------------

// "{path}  ·  {size}  ·  {files or date}", and with a comparison how the
// entry changed. `path` is in the shown tree.
std::string node_tooltip(const AnalysisEnv& app, const NodePath& path);

}  // namespace quill
