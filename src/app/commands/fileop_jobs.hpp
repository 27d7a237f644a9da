#pragma once
// The worker bodies of the local file operations. Each runs on a detached
// thread of its own, touches nothing of the interface, files its undo steps
// in the shared OpSteps, reads the changed paths again for the analysis and
// sends exactly one FileOpReport, also when something inside it failed in
// a way nobody foresaw.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileops.hpp"
#include "scan/scan.hpp"

namespace quill {

// What every job is given besides its own inputs: the scan options of the
// settings in force, the scanned folder when an analysis is loaded, and
// the report channel's sending end.
struct JobContext {
    ScanOptions options;
    std::optional<std::string> root;
    Sender<FileOpReport> report;
};

// The clash callback of a copy or move: one remembered answer for clashes
// of two folders and one for clashes of two files; a file meeting a folder
// is always asked. The rest are asked on the
// question channel. A question nobody can receive, or a reply channel
// closed without an answer, is Stop.
struct ClashAsker {
    Sender<ClashQuestion> questions;
    std::optional<ClashChoice> folder_answer;
    std::optional<ClashChoice> file_answer;
};
ClashChoice ask_clash(ClashAsker& asker, const ClashFacts& facts);

struct CopyMoveJob {
    CopyMoveRequest request;
    bool report_items = false;  // hand the produced items back, to select them
    std::shared_ptr<TransferControl> control;
    std::shared_ptr<OpSteps> op_steps;
    Sender<ClashQuestion> questions;
    JobContext context;
};
void copy_move_job(CopyMoveJob job);

// Delete to Trash, Delete Permanently and Empty Folder: item by item, up to
// the first failure.
void recycle_job(std::vector<std::string> items, std::shared_ptr<OpSteps> op_steps, JobContext context);

// The line a finished move to the Trash leaves: "Moved notes.txt to the
// Trash", "Moved 3 items to the Trash".
std::string recycled_text(const std::vector<std::string>& items);
void delete_forever_job(std::vector<std::string> items, JobContext context);
void empty_folder_job(std::vector<std::string> items, JobContext context);

// The New command's jobs.
void new_folder_job(std::string folder, std::shared_ptr<OpSteps> op_steps, JobContext context);
// An `executable` file made in a local folder gets run permission wherever
// it has read permission (as chmod +x would give it).
void new_file_job(std::string folder, std::string name, std::string contents, bool executable,
                  std::shared_ptr<OpSteps> op_steps, JobContext context);
void new_from_template_job(std::string folder, std::string template_path, std::string name,
                           std::shared_ptr<OpSteps> op_steps, JobContext context);

// Hashes a file for the SHA-256 window and sends one message: the 64 hex
// digits, or the error's text ("cancelled" after a stop).
void sha256_job(std::string path, std::shared_ptr<std::atomic<std::uint64_t>> counter,
                std::shared_ptr<std::atomic<bool>> stop, Sender<std::string> result);

// The text a job sends when it ended in a way it didn't foresee; also
// what the interface shows for a job that vanished without a report.
inline constexpr std::string_view kEndedUnexpectedly = "The operation ended unexpectedly.";

}  // namespace quill
