#pragma once
// Carrying out a sync plan between two compared folders: copies to either
// side that replace what is there (the old item to the Trash first, on a
// server deleted) and deletions on the right (to the Trash, on a server
// deleted with everything in it), one transfer-engine call per item.
#include <string>
#include <vector>

#include "fsys/compare.hpp"
#include "fsys/transfer.hpp"

namespace quill {

// Runs the plan item by item; failed items are reported and the next one
// follows, a stop ends it before the next item. With `skip_arrived`, a copy
// whose target already has the source's size and time (within 2 seconds)
// is left alone.
TransferOutcome run_sync(const ItemLocation& left, const ItemLocation& right, const std::vector<SyncItem>& plan,
                         bool skip_arrived, TransferControl& control);
// The same for two path texts, each read once.
TransferOutcome run_sync(const std::string& left, const std::string& right, const std::vector<SyncItem>& plan,
                         bool skip_arrived, TransferControl& control);

// "Syncing {} items".
std::string sync_title(const std::vector<SyncItem>& plan);
// The notice of a finished sync: every failure joined by blanks, else
// "Synced {} item{}." with the items copied and deleted.
std::string sync_report_text(const TransferOutcome& outcome, bool& is_error);

}  // namespace quill
