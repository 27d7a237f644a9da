#pragma once
// The files-of-a-type window that the File types tab's "Find All" opens:
// every file of one extension in the scan tree, largest first; a click on
// one selects it in Storage Analysis.
#include <string>

#include "scan/scan.hpp"

namespace quill {

struct AnalysisEnv;
namespace gui {
struct Frame;
}

// ".{} files", or "Files without an extension" for the empty extension.
std::string type_files_title(const std::string& extension);

struct FindAllList;

// "{} · {}. Click one to select it." with the number of files and their
// total size.
std::string type_files_summary(const FindAllList& list);

// A file's path below the scanned folder: the names along its node path,
// stopping at the last step that still fits the tree.
std::string relative_node_path(const ScanNode& root, const NodePath& path);

// Draws the window while the File types tab's list exists; closing it
// drops the list.
void type_files_window(AnalysisEnv& app, gui::Frame& frame);

}  // namespace quill
