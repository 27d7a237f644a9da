#include "app/commands/rename.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <utility>

#include "app/commands/commands_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"
#include "fsys/item_actions.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

// Only a local item is asked of the disk: a server address means nothing
// to a system call.
bool is_folder_on_disk(const std::string& path) {
    if (is_server_path(path)) return false;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
}

// The first frame's selection: applied by the box's callback once it has
// the keyboard.
struct FirstSelection {
    bool pending = false;
    int end = 0;
};

int apply_first_selection(ImGuiInputTextCallbackData* data) {
    auto* first = static_cast<FirstSelection*>(data->UserData);
    if (first->pending) {
        data->SelectionStart = 0;
        data->SelectionEnd = std::min(first->end, data->BufTextLen);
        data->CursorPos = data->SelectionEnd;
        first->pending = false;
    }
    return 0;
}

FirstSelection g_first;
// Each request gets a box of its own, so the text of an earlier box that
// still had the keyboard never comes back.
int g_box_generation = 0;

// Confirms the box: drops the request, refuses it with the message, or
// starts the job. While another operation runs the window stays.
void confirm(CommandsEnv& app) {
    RenameState& r = *app.ops.rename;
    const RenameCheck check = check_rename_text(r.text, last_name(r.target));
    switch (check.kind) {
        case RenameCheck::Kind::Unchanged: app.ops.rename.reset(); return;
        case RenameCheck::Kind::Refused:
            r.error = std::string(kBadName);
            r.refocus = true;  // Enter took the keyboard from the box
            return;
        case RenameCheck::Kind::Rename: break;
    }
    // A name another item has: the box stays with the typed name, saying so.
    const ItemLocation item = ItemLocation::parse(r.target);
    if (const std::string* local = item.local_path())
        if (auto clash = platform::rename_clash(*local, check.name)) {
            r.error = std::move(*clash);
            r.refocus = true;
            return;
        }
    if (app.ops.busy()) return;
    std::string target = std::move(r.target);
    app.ops.rename.reset();
    start_local_job(app, rename_title(target),
                    [target, name = check.name](std::shared_ptr<OpSteps> steps, JobContext c) mutable {
                        rename_job(std::move(target), std::move(name), std::move(steps), std::move(c));
                    });
}

}  // namespace

RenameCheck check_rename_text(std::string_view text, std::string_view current_name) {
    const std::string_view name = trim_unicode(text);
    if (name == utf8_lossy(current_name)) return {RenameCheck::Kind::Unchanged, {}};
    if (name.empty() || name.find_first_of(kNameForbidden) != std::string_view::npos) return {RenameCheck::Kind::Refused, {}};
    return {RenameCheck::Kind::Rename, keep_unedited_bytes(current_name, name)};
}

std::size_t stem_selection_end(std::string_view name, bool folder) {
    return folder ? name.size() : stem_length(name);
}

std::string rename_title(const std::string& target) {
    return fmt::format("Renaming {}", utf8_lossy(last_name(target)));
}

void rename_job(std::string target, std::string new_name, std::shared_ptr<OpSteps> op_steps, JobContext context) {
    FileOpReport report;
    auto renamed = rename_item(ItemLocation::parse(target), new_name);
    if (!renamed) {
        report.error = renamed.error().message;
    } else {
        op_steps->append({UndoStep::moved(target, *renamed)});
        report.tree_updates = rescan_paths({target, *renamed}, context.root, context.options);
        report.changed_items.push_back(*renamed);
        report.status = fmt::format("Renamed {} to {}", path_display(last_name(target)), path_display(last_name(*renamed)));
    }
    context.report.send(std::move(report));
}

void rename_window(CommandsEnv& app, gui::Frame& frame) {
    if (!app.ops.rename) return;
    RenameState& r = *app.ops.rename;
    if (!ImGui::IsPopupOpen("rename")) ImGui::OpenPopup("rename");
    bool confirmed = false, cancelled = false;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("rename", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        ImGui::Dummy(ImVec2(380, 0));
        large_heading("Rename");
        vertical_space(6);
        text_line(path_display(parent_or_empty(r.target)));
        if (r.fresh) {
            r.fresh = false;
            g_first = {true, int(stem_selection_end(r.text, is_folder_on_disk(r.target)))};
            ++g_box_generation;
            ImGui::SetKeyboardFocusHere();
        } else if (std::exchange(r.refocus, false)) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::SetNextItemWidth(360);
        std::vector<char> buf(r.text.size() + 1024, '\0');
        std::copy(r.text.begin(), r.text.end(), buf.begin());
        ImGui::PushID(g_box_generation);
        const bool entered = ImGui::InputText("##rename-box", buf.data(), buf.size(),
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                             apply_first_selection, &g_first);
        ImGui::PopID();
        // Enter confirms, also once the box has let go of the keyboard.
        if (frame.input->consume(gui::Key::Enter, gui::kNoMods) > 0 || entered) confirmed = true;
        r.text = buf.data();
        if (r.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.3f, 1));
            ImGui::TextWrapped("%s", r.error->c_str());
            ImGui::PopStyleColor();
        }
        vertical_space(8);
        const bool busy = app.ops.busy();
        ImGui::BeginDisabled(busy);
        if (ImGui::Button("Rename")) confirmed = true;
        ImGui::EndDisabled();
        if (busy && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover_text(kAnotherOperationRuns);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) cancelled = true;
        if (frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0) cancelled = true;
        if (cancelled) {
            app.ops.rename.reset();
        } else if (confirmed) {
            confirm(app);
        }
        if (!app.ops.rename) {
            // The box lets go of the keyboard at once, so the next keys
            // reach the item commands again.
            ImGui::ClearActiveID();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace quill
