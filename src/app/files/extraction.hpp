#pragma once
// Extract Here and Extract To…: whole archives become ordinary folders, one
// new folder per archive named after it, as the workspace's one local file
// operation on a worker, with progress, Stop and Undo.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileops.hpp"
#include "scan/scan.hpp"

namespace quill {

struct FilesEnv;

struct ExtractJob {
    Sender<FileOpReport> sender;
    std::vector<std::string> archives;
    std::optional<std::string> target;        // none: beside each archive
    std::optional<std::string> shown_folder;  // the focused tab's folder
    std::shared_ptr<TransferControl> control;
    std::shared_ptr<OpSteps> undo_steps;
    ScanOptions scan_options;
    std::optional<std::string> scan_root;
};

// Starts the extraction, or refuses while another operation runs.
void start_extract(FilesEnv& app, std::vector<std::string> archives, std::optional<std::string> target);

// The worker's body: extracts each archive in turn and sends one report.
void extract_job(ExtractJob job);

// Makes a new folder named `name` in `folder`, or the first free
// "name 2", "name 3", …; the path made.
Result<std::string> make_unused_folder(const std::string& folder, const std::string& name);

}  // namespace quill
