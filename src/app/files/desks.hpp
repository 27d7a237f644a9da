#pragma once
// The Files and Remote workspaces each keep a desk of panes; switching
// between them swaps the whole desk so each comes back as it was left.
// Switching between the file manager and Storage Analysis keeps the place:
// the folder in view and the selected items go across.
#include <cstdint>
#include <optional>
#include <string>

#include "saved/enums.hpp"
#include "saved/files.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;
struct Desk;

// The saved site with the latest `last_used` whose address is a server's
// (a later one wins a tie); none when none is.
std::optional<std::size_t> most_recent_site(const std::vector<SavedSite>& sites);

// The Remote desk made the first time it is needed, from the saved one.
Desk new_remote_desk(const FilesPanes& files);

// Makes the desk of `to` live (nothing for Storage Analysis or when that
// desk is already live); the other goes to `parked`.
void switch_live_desk(FilesPanes& files, Workspace to);

// Shows another workspace, keeping the place between the file manager and
// Storage Analysis.
void switch_workspace_keeping_place(FilesEnv& app, Workspace to);

}  // namespace quill
