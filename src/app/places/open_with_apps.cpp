/*
 * Runs the window that edits the Open With programs on a working copy. create turns the stored
 * programs into rows with plain texts for arguments and types, apps_window draws the rows and
 * reports the clicks, and apps_edit_window acts on those once the drawing is done. A program file
 * is chosen on a separate thread, whose answer comes back through a channel polled once a frame.
 * apps and texts run in step, one entry of each per row, so a change to the number of rows must be
 * made in both. finish turns the texts back into programs on Save.
 */
#include "app/places/open_with_apps.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/places/marks_dialog.hpp"
#include "app/places/open_with.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/transfer.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/folder_dialog.hpp"

namespace quill {
namespace {

constexpr std::string_view kAppsExplained =
    "Each app is offered on the right-click menu's Open With for the types listed (none: everything; \"folder\" for "
    "folders). {file} in the arguments is where the item's path goes.";

std::string joined_types(const std::vector<std::string>& types) {
    std::string out;
    for (const std::string& t : types) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The wrap position counts from the window's left edge, so the cursor's x is added to make `wrap`
// a width measured from where the text starts.
void weak_text(std::string_view text, float wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void ask_for_program(AppsEdit& edit, std::optional<std::size_t> row) {
    // One file dialog at a time: the rows' own buttons stay enabled while one is open, and this
    // turns their clicks into nothing.
    if (edit.chooser) return;
    auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
    // The dialog runs on its own thread so that frames go on being drawn while the user picks;
    // apps_edit_window collects the answer.
    spawn_detached("", [tx = std::move(tx)]() mutable {
        tx.send(platform::choose_file(platform::FileDialog{.title = "Choose an app"}));
    });
    edit.chooser = std::pair{row, std::move(rx)};
}

}  // namespace

AppsEdit AppsEdit::create(const std::vector<UserApp>& apps) {
    AppsEdit edit;
    edit.apps = apps;
    for (const UserApp& app : apps) {
        const std::string args = join_args(app.args);
        // The arguments text is stored twice, the second as the opening text that finish compares
        // with to see whether the user edited it.
        edit.texts.push_back(AppTexts{args, joined_types(app.types), args});
    }
    return edit;
}

std::vector<UserApp> AppsEdit::finish() const {
    std::vector<UserApp> out;
    for (std::size_t i = 0; i < apps.size() && i < texts.size(); ++i) {
        UserApp app = apps[i];
        // A row still without a program file can't be started, so it is left out of the saved
        // list.
        if (app.exe.empty()) continue;
        // split_arguments can't give back a double quote inside an argument:
        // arguments whose text wasn't touched stay exactly as they were.
        if (texts[i].args != texts[i].opened_args) app.args = split_arguments(texts[i].args);
        app.types = split_types(texts[i].types);
        // Trimmed for the test alone: a name of spaces is replaced, while a name with other text
        // keeps its outer spaces.
        if (trim_unicode(app.name).empty()) app.name = file_name_text(app.exe);
        out.push_back(std::move(app));
    }
    return out;
}

void AppsEdit::take_chosen(std::optional<std::size_t> row, const std::string& file) {
    if (!row) {
        UserApp app;
        app.name = file_name_text(file);
        app.exe = file;
        apps.push_back(std::move(app));
        // The two arguments texts are equal, so they count as untouched: until the user edits
        // them, finish leaves the new program's own default args in place.
        texts.push_back(AppTexts{"{file}", "", "{file}"});
        return;
    }
    // The index was taken when the dialog opened and rows may have gone since; one past the end is
    // dropped.
    if (*row >= apps.size()) return;
    if (apps[*row].name.empty()) apps[*row].name = file_name_text(file);
    apps[*row].exe = file;
}

void AppsEdit::remove(std::size_t row) {
    // Both lists lose the same index, which keeps each program beside its texts.
    if (row < apps.size()) apps.erase(apps.begin() + static_cast<std::ptrdiff_t>(row));
    if (row < texts.size()) texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(row));
}

std::vector<std::string> split_types(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the last character so that the end of the text closes a piece as a comma
    // does. ".TXT, md" gives ".TXT" at the comma, an empty piece at the space and "md" at the end,
    // so the result is "txt" and "md".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ' ') continue;
        std::string_view piece = trim_unicode(text.substr(start, i - start));
        while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
        if (!piece.empty()) out.push_back(unicode_lower(piece));
        start = i + 1;
    }
    return out;
}

AppsResult apps_window(AppsEdit& edit) {
    AppsResult result;
    ImGui::Dummy(ImVec2(640.0f, 0.0f));
    strong_text_line("Open With: Apps");
    weak_text(kAppsExplained, 640.0f);
    ImGui::Dummy(ImVec2(0, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 3.0f));
    const float rows_height = 22.0f + 6.0f;
    // One row more than the apps, for the headings: 3 apps want 28 * 4 + 8 = 120. From 11 apps on
    // (28 * 12 + 8 = 344) the height stays at 320 and the rows scroll.
    const float wanted = rows_height * static_cast<float>(edit.apps.size() + 1) + 8.0f;
    if (ImGui::BeginChild("apps-scroll", ImVec2(640.0f, std::min(wanted, 320.0f)), false)) {
        if (ImGui::BeginTable("apps-grid", 5, ImGuiTableFlags_SizingFixedFit)) {
            for (const char* h : {"Name", "Program", "Arguments", "Types", ""}) {
                ImGui::TableNextColumn();
                if (*h) strong_text_line(h);
            }
            const std::size_t rows = std::min(edit.apps.size(), edit.texts.size());
            for (std::size_t i = 0; i < rows; ++i) {
                UserApp& app = edit.apps[i];
                AppTexts& texts = edit.texts[i];
                // The fields have the same names on each row; the row number on the ID stack keeps
                // ImGui from taking them for one widget.
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(120.0f);
                ImGui::InputText("##name", &app.name);
                ImGui::TableNextColumn();
                const std::string file = quill::display(quill::name(app.exe));
                if (ImGui::Button(gui::label(file.empty() ? "Choose\u2026" : file).c_str(), ImVec2(0, 22.0f)))
                    result.choose = i;
                if (!app.exe.empty()) hover_text(utf8_lossy(app.exe));
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(170.0f);
                ImGui::InputTextWithHint("##args", "{file}", &texts.args);
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(120.0f);
                ImGui::InputTextWithHint("##types", "everything", &texts.types);
                ImGui::TableNextColumn();
                // Noted, not done here: erasing a row inside the loop would leave `app`, `texts`
                // and `rows` stale.
                if (ImGui::SmallButton(gui::label("Remove").c_str())) result.remove = i;
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike EndTable, which goes with a
    // table that did begin.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (edit.apps.empty()) weak_text("No apps yet.", 640.0f);
    if (!edit.error.empty()) text_line(edit.error);
    ImGui::Dummy(ImVec2(0, 6.0f));
    ImGui::BeginDisabled(edit.chooser.has_value());
    result.add = ImGui::Button(gui::label("Add App\u2026").c_str());
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 8.0f));
    const SaveCancel row = save_cancel_row();
    result.save = row.save;
    result.cancel = row.cancel;
    return result;
}

void apps_edit_window(std::optional<AppsEdit>& edit, std::vector<UserApp>& list) {
    if (!edit) return;
    // Polled before the window is drawn, so a file just chosen shows in this same frame. A dialog
    // closed without a choice brings an empty optional and changes nothing.
    if (edit->chooser)
        if (auto answer = edit->chooser->second.try_recv()) {
            // Copied out first, because the reset below destroys the pair it lives in.
            const std::optional<std::size_t> row = edit->chooser->first;
            edit->chooser.reset();
            if (!*answer) edit->error = answer->error().message;
            else if (**answer) edit->take_chosen(row, ***answer);
        }
    if (!begin_places_modal("apps-box")) return;
    const AppsResult result = apps_window(*edit);
    if (result.remove) edit->remove(*result.remove);
    if (result.choose) ask_for_program(*edit, result.choose);
    if (result.add) ask_for_program(*edit, std::nullopt);
    // Either branch destroys the working copy, so nothing below may use `edit` again; Save has to
    // call finish before the reset.
    if (result.cancel) {
        edit.reset();
        ImGui::CloseCurrentPopup();
    } else if (result.save) {
        list = edit->finish();
        edit.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace quill
