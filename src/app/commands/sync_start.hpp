#pragma once
// Starting a sync plan of Compare Folders as the one local file operation:
// its progress in the progress panel, its Undo record when it ends.
#include <memory>
#include <string>
#include <vector>

#include "app/commands/fileop_jobs.hpp"
#include "fsys/compare.hpp"

namespace quill {

struct CommandsEnv;

// Starts the plan; refuses with "Another file operation is still running."
// while one runs, and a server side with one clear sentence. Nothing is
// queued: a refused plan is dropped.
void start_sync(CommandsEnv& app, std::string left, std::string right, std::vector<SyncItem> plan);

// The worker body of a local sync.
void sync_job(std::string left, std::string right, std::vector<SyncItem> plan, std::shared_ptr<TransferControl> control,
              std::shared_ptr<OpSteps> op_steps, JobContext context);

inline constexpr std::string_view kAnotherOpRunning = "Another file operation is still running.";

}  // namespace quill
