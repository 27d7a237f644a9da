#pragma once
// Batch rename: the state of an open batch rename, the plan of new names
// worked out from it every frame, and the job that renames in two phases
// through temporary names (so names can be swapped) and puts everything
// back when one rename fails.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/fileop_jobs.hpp"
#include "fsys/transfer.hpp"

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

struct BatchResult {
    bool ok = false;
    std::string text;
    std::vector<UndoStep> steps;
    std::vector<std::pair<std::string, std::string>> changes;  // old path, final path
};
// Renames on the calling thread. `between_phases` (tests) runs after the
// items have their temporary names.
BatchResult batch_rename_apply(const std::vector<RenamePair>& pairs,
                               const std::function<void()>& between_phases = {});
// Takes the steps back, last first. Gives a sentence for each item left
// under a temporary name ("{} is still called {}."), with the steps that
// could not be taken back.
std::vector<std::string> batch_rename_rollback(const std::vector<UndoStep>& steps, std::vector<UndoStep>& left);

void batch_rename_job(std::vector<RenamePair> pairs, std::shared_ptr<OpSteps> op_steps, JobContext context);

// "The pattern isn't valid: {}".
std::string pattern_error_text(const std::string& engine_text);

}  // namespace quill
