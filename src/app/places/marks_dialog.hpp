#pragma once
// The Tags and Note dialog: edits the tags of one or several items and the
// note of one, offers the tags already in use, and applies nothing before
// Save. Escape is Cancel.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/marks.hpp"

namespace quill {

// The state of the open dialog.
struct MarkEdit {
    std::vector<std::string> paths;   // in selection order, at least one
    std::string tags_text;            // the one-line tags box
    std::string note;                 // the note box (one item only)
    std::vector<std::string> shared;  // the tags every item carried at opening
    bool focus_request = true;        // the tags box takes the keyboard once

    // Save: the typed tags (split_comma_list) go to every item through
    // Marks::apply_tag_edit.
    void apply(Marks& marks) const;
};

// The dialog's state for these items (none without items): the first
// item's tags that every item carries exactly, joined with ", ", and the
// note when there is one item.
std::optional<MarkEdit> open_mark_edit(const Marks& marks, std::vector<std::string> paths);

// The known tags offered as buttons: those not typed already (ignoring
// ASCII case), the first 16 in known order.
std::vector<std::string> offered_tags(const std::vector<std::string>& known, std::string_view tags_text);
// A click on an offered tag: ", " and the tag after text, or the tag alone
// when the text is blank.
void append_offered_tag(std::string& tags_text, std::string_view tag);

struct SaveCancel {
    bool save = false;
    bool cancel = false;
};
// The row of "Save" and "Cancel"; Escape counts as Cancel.
SaveCancel save_cancel_row();

// Opens (once) and begins a modal dialog centred in the window.
bool begin_places_modal(const char* id);

// The dialog's body.
SaveCancel tags_note_dialog(MarkEdit& edit, const std::vector<std::string>& known);

// The dialog while it is open, once a frame: "mark-edit" over the window;
// Save applies and closes, Cancel closes.
void mark_edit_window(Marks& marks, std::optional<MarkEdit>& edit);

}  // namespace quill
