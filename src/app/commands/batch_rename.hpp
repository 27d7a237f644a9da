#pragma once
// Batch rename: the state of an open batch rename, the plan of new names
// worked out from it every frame, and the job that renames in two phases
// through temporary names (so names can be swapped), with its plan in a
// journal while it runs, and puts everything back when one rename fails.
// Its Undo and Redo run the same way, in two phases with a journal.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/fileop_jobs.hpp"
#include "app/commands/rename_journal.hpp"
#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"

namespace quill {

enum class CaseChange : std::uint8_t { Keep, Lower, Upper, Title };
enum class Numbering : std::uint8_t { None, Before, After, Replace };

struct BatchItem {
    std::string path;
    bool is_folder = false;
};

struct BatchRename {
    std::vector<BatchItem> items;
    std::set<std::string> existing;  // the other names of the folder
    std::string find, replace, base, between = "_", new_ext;
    std::uint64_t start = 1, step = 1;
    bool regex = false, match_case = false, include_ext = false, change_ext = false;
    bool focus_find = true;
    CaseChange case_change = CaseChange::Keep;
    Numbering numbering = Numbering::None;
    std::uint8_t digits = 3;
};

struct RenameRow {
    std::string old_name, new_name;
    std::optional<std::string> problem;
    bool operator==(const RenameRow&) const = default;
};

// The rows, one per item, or the pattern's error.
using BatchPlan = std::variant<std::vector<RenameRow>, std::string>;
BatchPlan batch_rename_plan(const BatchRename& state);
// True when the plan has rows, none with a problem, and one changes.
bool plan_can_apply(const BatchPlan& plan);

struct RenamePair {
    std::string path;
    std::string new_name;
};
// The changed rows paired with their items, in item order.
std::vector<RenamePair> rename_pairs(const BatchRename& state, const std::vector<RenameRow>& rows);

// Moments of a batch rename (or its Undo or Redo) where a test stops it: its
// journal is written and nothing is renamed yet (index 0), item `index` is
// about to take its temporary name, every item has its temporary name
// (index: how many), item `index` is about to take its new name (for an
// Undo: its old one).
enum class BatchMoment : std::uint8_t { Journaled, ToTemporary, BetweenPhases, ToNewName };
using BatchRenameHook = std::function<void(BatchMoment moment, std::size_t index)>;

// How a batch rename runs: where its journal goes (the data folder; none
// for an App without one, whose renames keep no journal) and the tests' hook.
struct BatchRenameRun {
    std::optional<std::string> journal_folder;
    BatchRenameHook hook;
};

struct BatchResult {
    bool ok = false;
    std::string text;
    std::vector<UndoStep> steps;
    std::vector<std::pair<std::string, std::string>> changes;  // old path, final path
};
// Renames on the calling thread, the plan first written to a journal in
// `run.journal_folder` (a journal that can't be written renames nothing) and
// removed at the end, unless an item is left under its temporary name.
BatchResult batch_rename_apply(const std::vector<RenamePair>& pairs, const BatchRenameRun& run = {});
// Takes the steps back, last first. Gives a sentence for each item left
// under a temporary name ("{} is still called {}."), with the steps that
// could not be taken back.
std::vector<std::string> batch_rename_rollback(const std::vector<UndoStep>& steps, std::vector<UndoStep>& left);

void batch_rename_job(std::vector<RenamePair> pairs, BatchRenameRun run, std::shared_ptr<OpSteps> op_steps,
                      JobContext context);

// When the steps are a batch rename's (every item to a temporary name in
// its folder, then each, in the same order, on to its final name there),
// the pairs that take it back: each item's final path with the name it had.
// The steps of its Undo have the same form, and their pairs are the Redo.
std::optional<std::vector<RenamePair>> batch_rename_reversal(const std::vector<UndoStep>& steps);

// The Undo (or Redo) of a batch rename, with the pairs of
// batch_rename_reversal: a batch rename of its own, in two phases through
// temporary names and with a journal of its kind, so that a start after a
// kill finishes it. It goes on past a failure: an item that is gone is
// said; an item whose name to go back to is taken meanwhile keeps the name
// it has (that one taken too: a free name after it), and a sentence says
// which and why. The redo steps, in the same form, are those of the items
// that changed.
UndoResult batch_rename_reverse(const std::vector<RenamePair>& pairs, BatchKind kind, const BatchRenameRun& run);

// "The pattern isn't valid: {}".
std::string pattern_error_text(const std::string& engine_text);

}  // namespace quill
