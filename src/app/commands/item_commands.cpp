/*
 * Runs the Move to, SHA-256, Refresh and Remove Empty Folders commands for the interface thread.
 * The start functions hand slow work to a worker and keep the receiving end of its channel in
 * ItemCommandsState or, for a refresh, go through the shared local job slot. item_windows then
 * runs once a frame, polls those channels without blocking and draws whichever windows are open. A
 * chosen or typed folder ends in start_copy_move, while the two job bodies rescan their path and
 * send a single FileOpReport.
 */
#include "app/commands/item_commands.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <system_error>

#include "app/commands/commands_env.hpp"
#include "app/commands/batch_rename_window.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/properties.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;


void error_line(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.3f, 1));
    text_line(text);
    ImGui::PopStyleColor();
}


}  // namespace

namespace {

std::pair<std::vector<std::string>, TypedPath> move_box_for(std::vector<std::string> items, std::string start) {
    // The prompt is built from the items before the return below moves them away; a single item
    // shows its path, several show a collective label.
    TypedPath box{"Move to folder", fmt::format("Move {} to:", items.size() == 1 ? path_display(items.front()) : items_label(items)),
                  "Move", std::move(start)};
    return {std::move(items), std::move(box)};
}

}  // namespace

void start_move_to(CommandsEnv& app, std::vector<std::string> items) {
    ItemCommandsState& s = app.item_commands;
    // One Move to request at a time: an open chooser or box keeps its items and the new call is
    // ignored. The empty check also guarantees that front() is valid here and later in
    // poll_move_chooser.
    if (items.empty() || s.move_chooser || s.move_box) return;
    std::string start = parent_or_empty(items.front());
    if (!platform::folder_dialog_available()) {
        s.move_box = move_box_for(std::move(items), std::move(start));
        return;
    }
    auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
    try {
        // The lambda copies start and items stay outside it, so both are still whole for the typed
        // box if the thread can't be created.
        spawn_detached("vornik-chooser", [start, tx = std::move(tx)]() mutable {
            tx.send(platform::choose_folder(start, "Move to folder"));
        });
    } catch (const std::system_error&) {
        s.move_box = move_box_for(std::move(items), std::move(start));
        return;
    }
    s.move_chooser = MoveChooser{std::move(items), std::move(rx)};
}

namespace {

// The answer of the Move to chooser, once it came; the window kept drawing.
void poll_move_chooser(CommandsEnv& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.move_chooser) return;
    auto answer = s.move_chooser->answer.try_recv();
    // No message yet: look again in 100 ms, or drop the request if the worker's end closed without
    // answering.
    if (!answer) {
        if (s.move_chooser->answer.disconnected()) s.move_chooser.reset();
        else frame.request_repaint_after(100ms);
        return;
    }
    std::vector<std::string> items = std::move(s.move_chooser->items);
    s.move_chooser.reset();
    // The answer has three layers: the outer optional says a message came, the Result whether a
    // chooser could be shown, and the inner optional holds the folder. An empty inner optional
    // moves nothing.
    if (!*answer) {
        // No chooser could be shown: the typed path box instead.
        std::string start = parent_or_empty(items.front());
        s.move_box = move_box_for(std::move(items), std::move(start));
        return;
    }
    if (**answer) start_copy_move(app, std::move(items), ***answer, false);
}

// The typed path box of Move to.
void move_box_window(CommandsEnv& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.move_box) return;
    const TypedPathAnswer answer = typed_path_window(s.move_box->second, *frame.input);
    if (answer == TypedPathAnswer::Cancel) {
        s.move_box.reset();
    } else if (answer == TypedPathAnswer::Go) {
        // The pair is moved into locals before the reset destroys it, and the box is closed before
        // the move starts. Go with an empty text just closes the box.
        auto [items, box] = std::move(*s.move_box);
        s.move_box.reset();
        if (!box.text.empty()) start_copy_move(app, std::move(items), std::move(box.text), false);
    }
}

void sha256_window(CommandsEnv& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.sha256) return;
    Sha256Window& w = *s.sha256;
    // Once an answer is stored the channel is no longer polled; until then each pass asks for
    // another frame, so the progress bar advances without user input.
    if (!w.answer) {
        w.answer = w.result.try_recv();
        if (!w.answer && w.result.disconnected()) w.answer = std::string("The hash job ended unexpectedly.");
        if (!w.answer) frame.request_repaint_after(100ms);
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640, 110), ImGuiCond_Appearing);
    if (ImGui::Begin("SHA-256", &w.open, ImGuiWindowFlags_NoCollapse)) {
        text_line(path_display(w.path));
        vertical_space(4);
        // The job sends its digest and its error text through the same string channel, so the
        // shape decides: exactly 64 lowercase hex digits is a digest, anything else is shown as an
        // error.
        const bool digest = w.answer && w.answer->size() == 64 &&
                            w.answer->find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!w.answer) {
            // A zero total would divide by zero, so it counts as 1. The cap at 1.0 covers a file
            // that grew after its size was taken: 512 of 2048 bytes gives 0.25, 3000 of 2048 gives
            // 1.0.
            const double total = w.total == 0 ? 1.0 : double(w.total);
            ImGui::ProgressBar(float(std::min(1.0, double(w.counter->load()) / total)), ImVec2(420, 0));
        } else if (digest) {
            ImGui::TextUnformatted(w.answer->c_str());
            // The button keeps to the right edge, whatever the digits' width.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - button_width("Copy"));
            if (ImGui::Button("Copy")) s.pending_clipboard = *w.answer;
        } else {
            error_line(fmt::format("Couldn't read the file: {}", *w.answer));
        }
    }
    ImGui::End();
    // The flag is raised before the reset because w refers into s.sha256 and is dangling
    // afterwards. The job shares ownership of the flag and counter, so they outlive the window.
    if (!w.open) {
        w.stop->store(true);
        s.sha256.reset();
    }
}

}  // namespace

// Not base/path's name: a server root gives its host ("sftp://h/" gives
// "h"), which the callers show and test as the item's name.
void start_sha256(CommandsEnv& app, const std::string& path, std::uint64_t size) {
    ItemCommandsState& s = app.item_commands;
    // Replacing an open window stops its job first. Each job gets its own flag and counter, so
    // stopping the old one can't affect the new one.
    if (s.sha256) s.sha256->stop->store(true);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<std::string>();
    spawn_detached("vornik-sha256", [path, counter, stop, tx = std::move(tx)]() mutable {
        sha256_job(path, counter, stop, std::move(tx));
    });
    s.sha256 = Sha256Window{path, size, counter, stop, std::move(rx), std::nullopt, true};
}

std::string last_name(std::string_view path) {
    path = without_trailing_slash(path);
    if (path == "/") return {};
    const auto slash = path.rfind('/');
    // Without a slash the whole text is the name: "notes.txt" stays as it is, and "/a/notes.txt"
    // gives "notes.txt".
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent_or_empty(std::string_view path) { return parent_folder(path).value_or(std::string()); }

std::string removed_empty_folders_text(std::uint64_t count) {
    if (count == 0) return "No empty folders found.";
    if (count == 1) return "Removed 1 empty folder.";
    return fmt::format("Removed {} empty folders.", group_thousands(count));
}

std::string exclude_from_scan(Settings& settings, const std::string& path, const std::string& name, bool folder) {
    // A folder is excluded by its displayed path, a file by its bare name, so the file line isn't
    // tied to one folder. The line is returned whether or not the list already had it.
    std::string line = folder ? path_display(path) : name;
    add_line_once(folder ? settings.exclude_folders : settings.exclude_files, line);
    return line;
}

void refresh_job(std::string path, JobContext context) {
    FileOpReport report;
    report.tree_updates = rescan_paths({path}, context.root, context.options);
    context.report.send(std::move(report));
}

void remove_empty_folders_job(std::string path, JobContext context) {
    FileOpReport report;
    std::uint64_t count = 0;
    auto removed = platform::remove_empty_folders(path, count);
    if (!removed) report.error = fmt::format("Couldn't remove every empty folder: {}", removed.error().message);
    else report.status = removed_empty_folders_text(count);
    // The rescan also follows a failure, since some folders may be gone by the time the error came
    // up.
    report.tree_updates = rescan_paths({path}, context.root, context.options);
    context.report.send(std::move(report));
}

void start_refresh(CommandsEnv& app, std::string label, std::string path) {
    // A refresh is dropped, not queued, while another local operation runs. The job ignores its
    // OpSteps because a rescan changes nothing that Undo could take back.
    if (app.ops.busy()) return;
    start_local_job(app, std::move(label), [path = std::move(path)](std::shared_ptr<OpSteps>, JobContext c) mutable {
        refresh_job(std::move(path), std::move(c));
    });
}

void item_windows(CommandsEnv& app, gui::Frame& frame) {
    // The exchange clears the text even when there is no host, so it is handed over at most once.
    // A Copy click in sha256_window comes later in this pass and therefore reaches the clipboard
    // on the next one.
    if (auto text = std::exchange(app.item_commands.pending_clipboard, std::nullopt); text && frame.host)
        frame.host->set_clipboard(*text);
    // False means Undo here, as in undo_redo_keys; pending_undo_redo uses the opposite sense.
    if (std::exchange(app.item_commands.undo_clicked, false)) start_undo_redo(app, false);
    rename_window(app, frame);
    batch_rename_upkeep(app, frame);
    poll_move_chooser(app, frame);
    move_box_window(app, frame);
    sha256_window(app, frame);
    properties_window(app, frame);
}

}  // namespace quill
