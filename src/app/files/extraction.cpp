#include "app/files/extraction.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/files/files_commands.hpp"
#include "app/shell/scan_options.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "fsys/archive.hpp"
#include "fsys/tree_update.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

// Where an archive's folder is made.
std::optional<std::string> destination_of(const ExtractJob& job, const std::string& archive) {
    return job.target ? job.target : parent_folder(archive);
}

// The archive sizes added up as their headers give them, for the progress
// bar; unreadable archives add nothing here (their error comes when they
// are extracted), and neither does one past the room at its destination,
// whose read ends there. A stop ends the pass.
std::uint64_t total_size(const ExtractJob& job, TransferControl& control) {
    std::uint64_t total = 0;
    for (const std::string& archive : job.archives) {
        ArchiveReadLimits limits{.stop = &control.stopped};
        if (auto destination = destination_of(job, archive)) limits.room = free_room(*destination);
        auto index = read_archive(archive, limits);
        if (control.stopped.load()) break;
        if (index) total += (*index)->file_bytes((*index)->root());
    }
    return total;
}

}  // namespace

Result<std::string> make_unused_folder(const std::string& folder, const std::string& name) {
    for (std::uint64_t n = 1;; ++n) {
        std::string path = join(folder, n == 1 ? name : fmt::format("{} {}", name, n));
        if (::mkdir(path.c_str(), 0755) == 0) return path;
        if (errno != EEXIST) return fail(fmt::format("{}: {}", path, std::strerror(errno)));
    }
}

void extract_job(ExtractJob job) {
    TransferControl& control = *job.control;
    control.total_items.store(job.archives.size());
    control.total_bytes.store(total_size(job, control));
    std::vector<std::string> made;
    std::vector<std::string> errors;
    SkippedEntries skipped;
    for (const std::string& archive : job.archives) {
        if (control.stopped.load()) break;
        std::optional<std::string> destination = destination_of(job, archive);
        if (!destination) continue;
        std::string stem = archive_stem(quill::display(quill::name(archive)));
        if (stem.empty()) stem = "Extracted";
        // The folder is made first, so one another program makes meanwhile
        // is never written into nor deleted.
        auto output = make_unused_folder(*destination, stem);
        if (!output) {
            errors.push_back(fmt::format("Couldn't extract {}: {}", path_display(archive), output.error().message));
            control.items_done.fetch_add(1);
            continue;
        }
        // An entry whose name is taken in the new folder (a file and a
        // folder of one name in the archive) is reported and the rest goes on.
        std::vector<LeftOutEntry> left_out;
        // A failure removes what the extraction made, and nothing another
        // program saved in its folder meanwhile.
        platform::MadeItems made_here;
        made_here.note_path("", *output);
        SkippedEntries skipped_here;
        auto copied = copy_out_of_archive(archive, *output, control, true, &left_out, &made_here, &skipped_here);
        if (!copied) {
            const std::uint64_t stayed = platform::remove_made_items(*output, made_here);
            if (copied.error() == Error::stopped() || control.stopped.load()) break;
            errors.push_back(fmt::format("Couldn't extract {}: {}", path_display(archive),
                                         platform::with_items_that_stayed(copied.error().message, stayed, *output)));
            control.items_done.fetch_add(1);
            continue;
        }
        for (const LeftOutEntry& entry : left_out)
            errors.push_back(fmt::format("Couldn't extract {}: {}", path_display(join(archive, entry.name)), entry.why));
        skipped += skipped_here;
        made.push_back(*output);
        control.items_done.fetch_add(1);
    }
    std::vector<UndoStep> steps;
    for (const std::string& folder : made) steps.push_back(UndoEntry::made(folder));
    job.undo_steps->replace(std::move(steps));
    FileOpReport report;
    if (!errors.empty()) {
        std::string text;
        for (const std::string& line : errors) text += (text.empty() ? "" : " ") + line;
        report.error = std::move(text);
    } else if (made.size() == 1) {
        report.status = fmt::format("Extracted to {}", path_display(made.front()));
    } else if (made.size() > 1) {
        report.status = fmt::format("Extracted {} archives", made.size());
    }
    // The entries left out are said with whichever text is shown.
    for (const std::string& note : skipped_entries_texts(skipped, "extracted")) {
        std::optional<std::string>& text = report.error ? report.error : report.status;
        text = text ? *text + "; " + note : note;
    }
    report.tree_updates = rescan_paths(made, job.scan_root, job.scan_options);
    for (const std::string& folder : made)
        if (lies_in_folder(folder, job.shown_folder)) report.changed_items.push_back(folder);
    job.sender.send(std::move(report));
}

void start_extract(FilesEnv& app, std::vector<std::string> archives, std::optional<std::string> target) {
    if (app.ops.running) {
        app.ops.status = StatusMessage{std::string(kAnotherOperationRuns), true};
        return;
    }
    if (archives.empty()) return;
    std::string title = archives.size() == 1 ? fmt::format("Extracting {}", quill::display(quill::name(archives.front())))
                                             : fmt::format("Extracting {} archives", archives.size());
    auto steps = std::make_shared<OpSteps>();
    auto control = std::make_shared<TransferControl>();
    auto [tx, rx] = make_channel<FileOpReport>();
    ExtractJob job;
    job.sender = std::move(tx);
    job.archives = std::move(archives);
    job.target = std::move(target);
    if (!app.files.panes.empty()) job.shown_folder = app.files.tab().place().dir;
    job.control = control;
    job.undo_steps = steps;
    job.scan_options = scan_options_from_settings(app.effective_settings(), app.analysis.all_fs);
    if (app.analysis.current.tree) job.scan_root = app.analysis.current.root_path;
    try {
        spawn_detached("vornik-extract", [job = std::move(job)]() mutable { extract_job(std::move(job)); });
    } catch (const std::exception& e) {
        app.ops.status = StatusMessage{fmt::format("Couldn't start the operation: {}", e.what()), true};
        return;
    }
    app.ops.op_steps = steps;
    app.ops.status.reset();
    app.ops.running = RunningFileOp{std::move(rx), std::move(title), std::move(control)};
}

}  // namespace quill
