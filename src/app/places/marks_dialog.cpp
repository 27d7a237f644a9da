/*
 * Lets the user edit the tags of some items and the note of a single one in a modal dialog.
 * open_mark_edit gathers the starting state into a MarkEdit, mark_edit_window draws it once a
 * frame through tags_note_dialog, and MarkEdit::apply writes it to the Marks on Save. Until then
 * typing and clicks on offered tags change the MarkEdit alone. The optional MarkEdit is what keeps
 * the dialog open: while it holds a value, begin_places_modal opens the popup again whenever it
 * finds it closed.
 */
#include "app/places/marks_dialog.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "fsys/transfer.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

void MarkEdit::apply(Marks& marks) const {
    // The third value is true for a single path only, the same test by which the dialog shows the
    // note box, so with several items the untouched note text is not presented as an edit.
    const TagEdit edit{split_comma_list(tags_text), note, paths.size() == 1, shared};
    for (const std::string& path : paths) marks.apply_tag_edit(path, edit);
}

std::optional<MarkEdit> open_mark_edit(const Marks& marks, std::vector<std::string> paths) {
    if (paths.empty()) return std::nullopt;
    // tags_of returns a reference, so an item without a mark needs an empty list that outlives the
    // call.
    static const std::vector<std::string> none;
    auto tags_of = [&](const std::string& p) -> const std::vector<std::string>& {
        const Mark* m = marks.get(p);
        return m ? m->tags : none;
    };
    MarkEdit edit;
    // Only the first item's tags need checking, since a shared tag must be among them. With items
    // tagged "a, b" and "b, c", just "b" passes and the box opens with "b".
    for (const std::string& tag : tags_of(paths.front())) {
        const bool everywhere = std::all_of(paths.begin(), paths.end(), [&](const std::string& p) {
            const auto& t = tags_of(p);
            return std::find(t.begin(), t.end(), tag) != t.end();
        });
        // The second test keeps a tag that the first item lists twice from appearing twice in the
        // box. Tags are compared exactly here, while offered_tags ignores ASCII case.
        if (everywhere && std::find(edit.shared.begin(), edit.shared.end(), tag) == edit.shared.end())
            edit.shared.push_back(tag);
    }
    for (const std::string& tag : edit.shared) edit.tags_text += (edit.tags_text.empty() ? "" : ", ") + tag;
    if (paths.size() == 1)
        if (const Mark* m = marks.get(paths.front())) edit.note = m->note;
    // Moved last, because the lines above still read paths.
    edit.paths = std::move(paths);
    return edit;
}

std::vector<std::string> offered_tags(const std::vector<std::string>& known, std::string_view tags_text) {
    const std::vector<std::string> typed = split_comma_list(tags_text);
    std::vector<std::string> out;
    for (const std::string& tag : known) {
        if (out.size() == 16) break;
        if (std::none_of(typed.begin(), typed.end(), [&](const std::string& t) { return ascii_iequal(t, tag); }))
            out.push_back(tag);
    }
    return out;
}

void append_offered_tag(std::string& tags_text, std::string_view tag) {
    // Trimming serves the test only: blanks already in the box stay in front of the tag. "client"
    // and "final" give "client, final".
    if (!trim_unicode(tags_text).empty()) tags_text += ", ";
    tags_text += tag;
}

SaveCancel save_cancel_row() {
    SaveCancel out;
    out.save = ImGui::Button(gui::label("Save").c_str());
    ImGui::SameLine();
    out.cancel = ImGui::Button(gui::label("Cancel").c_str());
    // The false turns key repeat off, so holding Escape counts as one press.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) out.cancel = true;
    return out;
}

bool begin_places_modal(const char* id) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the dialog's own centre on that point, and ImGuiCond_Always repeats
    // this each frame, so the dialog stays centred when its size or the window's changes. It
    // applies to the next window begun, so it must come before BeginPopupModal.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The caller must call ImGui::EndPopup when this gives true, and must not when it gives false.
    return ImGui::BeginPopupModal(id, nullptr,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
}

namespace {

void weak_label(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400.0f);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

SaveCancel tags_note_dialog(MarkEdit& edit, const std::vector<std::string>& known) {
    ImGui::Dummy(ImVec2(420.0f, 0.0f));
    const std::string heading = edit.paths.size() == 1
                                    ? fmt::format("Tags and Note: {}", utf8_lossy(quill::display(quill::name(edit.paths.front()))))
                                    : fmt::format("{} items", edit.paths.size());
    strong_text_line(heading);
    ImGui::Dummy(ImVec2(0, 6.0f));
    ImGui::TextUnformatted("Tags, separated by commas");
    // The focus call acts on the next widget, so it stands right before the tags box. Clearing the
    // flag lets the user move the focus elsewhere in later frames.
    if (edit.focus_request) {
        ImGui::SetKeyboardFocusHere();
        edit.focus_request = false;
    }
    ImGui::SetNextItemWidth(400.0f);
    ImGui::InputTextWithHint("##tags", "client, final, to review", &edit.tags_text);
    // Worked out afresh each frame from the text, so a tag loses its button once it is typed or
    // clicked. It is a separate list, so a click can change the text during the loop.
    const std::vector<std::string> offered = offered_tags(known, edit.tags_text);
    if (!offered.empty()) {
        weak_label("Add:");
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            const std::string text = gui::label("#" + offered[i]);
            const float w = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
            ImGui::SameLine();
            // SameLine has already been asked for, and NewLine undoes it when the button would
            // pass the right edge. With the edge at 500, the last item ending at 430, a spacing of
            // 8 and a button 70 wide, 508 is too far and the button starts a new row.
            if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w > right) ImGui::NewLine();
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::SmallButton(text.c_str())) append_offered_tag(edit.tags_text, offered[i]);
            ImGui::PopID();
        }
    }
    ImGui::Dummy(ImVec2(0, 6.0f));
    if (edit.paths.size() == 1) {
        ImGui::TextUnformatted("Note");
        ImGui::InputTextMultiline("##note", &edit.note, ImVec2(400.0f, ImGui::GetTextLineHeight() * 4 + 8.0f));
    } else {
        weak_label("These tags replace the ones the items share. Notes are kept.");
    }
    ImGui::Dummy(ImVec2(0, 4.0f));
    weak_label("Kept by Quillaton, not in the files: renaming or moving them in another program loses them.");
    ImGui::Dummy(ImVec2(0, 8.0f));
    return save_cancel_row();
}

void mark_edit_window(Marks& marks, std::optional<MarkEdit>& edit) {
    if (!edit) return;
    if (!begin_places_modal("mark-edit")) return;
    const SaveCancel result = tags_note_dialog(*edit, marks.known_tags());
    // Cancel is tested first, so it wins if both arrive in one frame. Either way edit must be
    // emptied as well as the popup closed, or the next frame would open it again.
    if (result.cancel) {
        edit.reset();
        ImGui::CloseCurrentPopup();
    } else if (result.save) {
        const MarkEdit taken = std::move(*edit);
        edit.reset();
        taken.apply(marks);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace quill
