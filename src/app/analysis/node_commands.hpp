#pragma once
// The Storage Analysis item commands on a node of the tree on show, from its
// menus, its buttons and its keys; each is handed to the file commands with
// the node's path in the file system.
#include "app/commands/item_commands.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisEnv;
namespace gui {
struct Frame;
}

// Runs one command on one node of the tree on show; a path that no longer
// leads to a node does nothing.
void run_item_command(AnalysisEnv& app, ItemCommand command, const NodePath& path);

// The item keys and the undo keys of Storage Analysis, read once a frame
// under their guards.
void analysis_item_key_update(AnalysisEnv& app, gui::Frame& frame);

}  // namespace quill
