#pragma once
// Taking recorded changes back: undo_operation walks a list of UndoEntry
// values from the last change to the first, reverses each that still can
// be, says in a sentence why any other can't, and gives the entries that
// take the undo itself back (so the same call also performs Redo).
#include <string>
#include <vector>

#include "fsys/transfer.hpp"

namespace quill {

struct UndoResult {
    std::vector<std::string> messages;  // one sentence per change that couldn't be taken back
    std::vector<std::string> changed;   // every path the undo touched or tried to
    std::vector<UndoEntry> redo;        // in the order the undo made its changes
    // The entries whose reversal was tried and refused (a name taken, no
    // permission), in their recorded order: once the cause is cleared they
    // can be taken back again. What can never be reversed isn't kept.
    std::vector<UndoEntry> refused;
};

UndoResult undo_operation(const std::vector<UndoEntry>& entries);

}  // namespace quill
