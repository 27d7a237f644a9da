/*
 * Turns typed text into rows of suggestions, and Enter or a click into a place, a posted command
 * or a longer text to type on in. In a frame, path_box draws the input, whose callback moves the
 * selection, completes on Tab and tracks the caret; then it rebuilds the rows if the text or the
 * entries read have changed, draws the list and acts on a choice. What has to outlast a frame sits
 * in app.path_box. The text belongs to the caller: path_box needs one on entry, and emptying it
 * ends the edit, after which path_box_upkeep drops the reader and the rows.
 */
#include "app/browser/path_box.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/browser/browser_env.hpp"
#include "app/browser/address_list.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/natural_order.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/theme.hpp"

namespace quill {
namespace {

// place_rows fills the list up to 60 rows in all, so with at most 40 folder rows it has room for
// 20 more.
constexpr std::size_t kMaxFolderRows = 40;
constexpr std::size_t kMaxRows = 60;
constexpr float kRowHeight = 22.0f;
// The most rows seen without scrolling: 30 rows give a list of 12 * 22 = 264 points, 3 rows one of
// 66.
constexpr std::size_t kShownRows = 12;

// The word after ">" or "@": trimmed and lower-cased.
std::string word_after_mark(std::string_view t) { return unicode_lower(trim_unicode(t.substr(1))); }

// The typed text up to and including its last "/" (kept as typed, where
// base/path's parent would drop that "/"); for a text whose "/" come only
// from a variable ("%PROJ%", "~"), the folder it names.
std::string prefix_of(std::string_view t, const std::string& folder) {
    // Keeping the typed beginning means completion doesn't rewrite it: "~/Do" gives "~/", and the
    // chosen name goes after that.
    const auto slash = t.rfind('/');
    if (slash != std::string_view::npos) return std::string(t.substr(0, slash + 1));
    // A root already ends in "/"; a second one would get into each target built from this prefix.
    return folder.ends_with('/') ? folder : folder + "/";
}

// The word may stand anywhere in a command's name, so ">" alone lists the whole table, in table
// order. The row keeps the table index in eight bits, which holds as long as the table has no more
// than 256 commands.
void command_rows(std::string_view t, std::vector<PathSuggestion>& rows) {
    const std::string word = word_after_mark(t);
    for (std::size_t i = 0; i < ADDRESS_COMMANDS.size(); ++i) {
        const AddressCommand& c = ADDRESS_COMMANDS[i];
        if (!unicode_lower(c.name).contains(word)) continue;
        rows.push_back({std::string(c.name), std::string(c.shortcut), {static_cast<std::uint8_t>(i), {}}});
    }
}

// A favourite matches by its shown name or by its folder's text; "@" alone lists them all. One
// with a blank name is shown by its path. The target is the display text, which is parsed like
// typed text when the row is chosen.
void favourite_rows(std::string_view t, const SuggestionSources& sources, std::vector<PathSuggestion>& rows) {
    const std::string word = word_after_mark(t);
    for (const auto& [name, folder] : sources.favourites) {
        const std::string text = path_display(folder);
        const std::string shown = trim_unicode(name).empty() ? path_string(folder) : name;
        if (!word.empty() && !unicode_lower(shown).contains(word) && !unicode_lower(text).contains(word)) continue;
        rows.push_back({fmt::format("★ {}", shown), text, {std::nullopt, text}});
    }
}

// Gives rows only when the text splits into a folder and a begun name and a reading of that folder
// exists. Their empty detail is what marks them as folder rows for complete_typed and
// suggestion_list, and the "/" at the end of the target is what lets a click type on into the
// folder.
void folder_rows(std::string_view t, const SuggestionSources& sources, const TypedPathLookups& lookups,
                 std::vector<PathSuggestion>& rows) {
    const auto split = split_for_completion(t, lookups);
    if (!split || !sources.entries) return;
    const std::string& name = split->second;
    const std::string wanted = unicode_lower(name);
    // Typing a leading dot asks for hidden folders even while the setting hides them.
    const bool hidden_too = sources.show_hidden || name.starts_with('.');
    std::vector<const std::string*> names;
    for (const FolderEntry& e : *sources.entries) {
        // A name already typed in full is left out, since choosing it would add nothing but the
        // "/".
        if (!e.is_dir || (e.hidden && !hidden_too) || e.name == name) continue;
        if (!unicode_lower(e.name).starts_with(wanted)) continue;
        names.push_back(&e.name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string* a, const std::string* b) { return natural_cmp(*a, *b) < 0; });
    const std::string prefix = prefix_of(t, split->first);
    // The cut comes after the sort, so the 40 kept are the first in natural order and not the
    // first that were read.
    for (std::size_t i = 0; i < names.size() && i < kMaxFolderRows; ++i)
        rows.push_back({*names[i], {}, {std::nullopt, prefix + *names[i] + "/"}});
}

// Matches the whole text, variables expanded, anywhere in a place's display text. It must run
// after folder_rows, because both the limit and the check for duplicates look at the rows already
// there.
void place_rows(std::string_view t, const SuggestionSources& sources, const TypedPathLookups& lookups,
                std::vector<PathSuggestion>& rows) {
    const std::string needle = unicode_lower(expand_path_vars(t, lookups));
    auto offer = [&](const std::string& folder, const char* tag) {
        if (rows.size() >= kMaxRows) return;
        std::string text = path_display(folder);
        if (!unicode_lower(text).contains(needle)) return;
        // Command rows have no target to compare, so they are passed over.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const PathSuggestion& s) {
            return !s.action.command && s.action.target == text;
        });
        if (listed) return;
        rows.push_back({text, tag, {std::nullopt, text}});
    };
    // Favourites go first, so a folder that is also a recent place is listed once, as "Favourite".
    for (const auto& fav : sources.favourites) offer(fav.second, "Favourite");
    for (const std::string& recent : sources.recent) offer(recent, "Recent");
}

// The favourites and recent places the rows offer, from the saved record.
SuggestionSources sources_of(const BrowserEnv& app) {
    // `entries` stays null here; path_box points it at its reader's entries, which must live until
    // the rows are built.
    SuggestionSources s;
    for (const FavGroup& g : app.files_prefs.favourites)
        for (const Fav& f : g.items) s.favourites.emplace_back(f.label, f.path);
    s.recent = app.files_prefs.recent;
    s.show_hidden = app.files_prefs.show_hidden;
    return s;
}

// Whether a server address names no folder: nothing after the host but "/".
bool names_no_folder(std::string_view text) {
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = text.substr(scheme + 3);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return !rest.contains('/');
}

// Carried through the toolkit's user data pointer. It lives on path_box's stack for the one input
// call, so the callback must not keep its address.
struct BoxCallback {
    PathBoxState* state = nullptr;
    const TypedPathLookups* lookups = nullptr;
    bool moved = false;  // Up or Down changed the selection
};

// Runs inside the input call, while the toolkit holds its own copy of the text; changes therefore
// go through `data` and not through the caller's string.
int box_callback(ImGuiInputTextCallbackData* data) {
    auto& cb = *static_cast<BoxCallback*>(data->UserData);
    PathBoxState& st = *cb.state;
    const std::size_t n = st.rows.size();
    switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackHistory:
        if (n == 0) break;
        // Both keys wrap round, and without a selection they enter at their own end: with 3 rows
        // Down goes 0, 1, 2, 0 and Up goes 2, 1, 0, 2.
        if (data->EventKey == ImGuiKey_DownArrow) st.selected = st.selected && *st.selected + 1 < n ? *st.selected + 1 : 0;
        else if (data->EventKey == ImGuiKey_UpArrow) st.selected = st.selected && *st.selected > 0 ? *st.selected - 1 : n - 1;
        cb.moved = true;
        break;
    case ImGuiInputTextFlags_CallbackCompletion:
        if (auto done = complete_typed(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)), st.rows,
                                       st.selected, *cb.lookups)) {
            // The completion replaces the whole text, as it already contains the typed beginning.
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, done->data(), done->data() + done->size());
            st.refocus = true;
        }
        break;
    case ImGuiInputTextFlags_CallbackAlways:
        // Putting the caret back comes before moving it to the end. The text can be shorter than
        // when the caret was noted, hence the clamp; setting both selection ends to the caret
        // leaves nothing selected, so the next key doesn't overwrite the text.
        if (st.restore_caret) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = std::clamp(*st.restore_caret, 0, data->BufTextLen);
            st.restore_caret.reset();
        } else if (st.cursor_to_end) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
            st.cursor_to_end = false;
        }
        // Noted on each call, so the last position is known when a dialog takes the keys.
        st.caret = data->CursorPos;
        break;
    default: break;
    }
    return 0;
}

ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// The list under the box; the row clicked with the primary button, if any.
std::optional<std::size_t> suggestion_list(PathBoxState& st, ImVec2 box_min, ImVec2 box_max, bool scroll_to_selected) {
    const bool dark = current_palette().dark;
    const ImU32 hover_fill = dark ? rgb(49, 51, 57) : rgb(236, 238, 242);
    const ImU32 selected_fill = dark ? rgb(44, 69, 110) : rgb(211, 226, 251);
    const ImU32 label_colour = dark ? rgb(220, 221, 224) : rgb(31, 34, 39);
    const ImU32 weak = dark ? rgb(150, 153, 161) : rgb(95, 100, 109);
    // A narrow box still gets a readable list: a box 200 points wide gives 320 - 8 = 312.
    const float width = std::max(box_max.x - box_min.x, 320.0f) - 8.0f;
    const float height = static_cast<float>(std::min(st.rows.size(), kShownRows)) * kRowHeight;
    ImGui::SetNextWindowPos(ImVec2(box_min.x, box_max.y + 2.0f));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    std::optional<std::size_t> chosen;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("path-suggest", nullptr, flags)) {
        // The window doesn't take the focus when it appears, so the focus can't raise it; it is
        // put in front by hand.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        const ImVec2 win = ImGui::GetWindowPos();
        // path_box tests the pointer against this rectangle before it draws the list again, so it
        // works with the place the list had when last drawn.
        st.list_rect = Rect{win.x, win.y, win.x + width, win.y + height};
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImFont* font = ImGui::GetFont();
        for (std::size_t i = 0; i < st.rows.size(); ++i) {
            const PathSuggestion& row = st.rows[i];
            // All the buttons are called "row"; the index keeps their identities apart.
            ImGui::PushID(static_cast<int>(i));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (ImGui::InvisibleButton("row", ImVec2(width, kRowHeight))) chosen = i;
            const bool hovered = ImGui::IsItemHovered();
            const bool selected = st.selected == i;
            // Only after an arrow key: scrolling here in each frame would undo the user's own
            // scrolling.
            if (selected && scroll_to_selected) ImGui::SetScrollHereY();
            const ImVec2 end(at.x + width, at.y + kRowHeight);
            if (selected || hovered) draw->AddRectFilled(at, end, selected ? selected_fill : hover_fill, 5.0f);
            // The command test comes first because a command without a shortcut has an empty
            // detail too, like a folder row. The remaining rows get no glyph.
            const char* glyph = row.action.command ? "›" : row.detail.empty() ? "🗀" : row.detail == "Recent" ? "🕘" : nullptr;
            if (glyph) {
                const std::string g = gui::label(glyph);
                draw->AddText(font, 12.0f, ImVec2(at.x + 8.0f, at.y + (kRowHeight - 12.0f) / 2), weak, g.c_str());
            }
            // A file name may hold a line break, which would otherwise draw over the next row.
            const std::string label = gui::label(escape_control_chars(row.label));
            // The label stops 120 points before the right edge and the detail begins at 116, so
            // the two never overlap.
            const ImVec4 label_clip(at.x + 26.0f, at.y, end.x - 120.0f, end.y);
            draw->AddText(font, 13.0f, ImVec2(at.x + 26.0f, at.y + (kRowHeight - 13.0f) / 2), label_colour,
                          label.c_str(), nullptr, 0, &label_clip);
            if (!row.detail.empty()) {
                const std::string detail = gui::label(escape_control_chars(row.detail));
                // The detail is aligned to the right by its measured width. One wider than the 110
                // points of its clip loses its beginning, so the end of a long path stays
                // readable.
                const float w = font->CalcTextSizeA(11.5f, 1e9f, 0, detail.c_str()).x;
                const ImVec4 clip(end.x - 116.0f, at.y, end.x - 6.0f, end.y);
                draw->AddText(font, 11.5f, ImVec2(end.x - 6.0f - w, at.y + (kRowHeight - 11.5f) / 2), weak,
                              detail.c_str(), nullptr, 0, &clip);
            }
            ImGui::PopID();
        }
    }
    // End belongs to Begin even when that returned false, and the two style values pushed above
    // must come off on both ways.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return chosen;
}

}  // namespace

// Uses the same split as folder_rows, so the folder path_box has read is the one whose names the
// rows complete.
std::optional<std::string> suggestion_folder(std::string_view typed, const TypedPathLookups& lookups) {
    const std::string_view t = trim_front(typed, " \t");
    if (t.empty() || t.starts_with('>') || t.starts_with('@')) return std::nullopt;
    auto split = split_for_completion(t, lookups);
    if (!split) return std::nullopt;
    return std::move(split->first);
}

std::vector<PathSuggestion> build_suggestions(std::string_view typed, const SuggestionSources& sources,
                                          const TypedPathLookups& lookups) {
    const std::string_view t = trim_front(typed, " \t");
    std::vector<PathSuggestion> rows;
    if (t.empty()) return rows;
    if (t.starts_with('>')) {
        command_rows(t, rows);
    } else if (t.starts_with('@')) {
        favourite_rows(t, sources, rows);
    } else {
        // The order matters: place_rows counts and compares against the folder rows.
        folder_rows(t, sources, lookups, rows);
        place_rows(t, sources, lookups, rows);
    }
    return rows;
}

std::optional<std::string> complete_typed(std::string_view typed, const std::vector<PathSuggestion>& rows,
                                          std::optional<std::size_t> selected, const TypedPathLookups& lookups) {
    // A selected command has no text to complete to, so it falls through to the folder rows.
    if (selected && *selected < rows.size() && !rows[*selected].action.command) return rows[*selected].action.target;
    const std::string_view t = trim_front(typed, " \t");
    const auto split = split_for_completion(t, lookups);
    if (!split) return std::nullopt;
    std::vector<std::string> candidates;
    for (const PathSuggestion& s : rows)
        if (s.detail.empty() && !s.action.command) candidates.push_back(s.label);
    const std::string prefix = prefix_of(t, split->first);
    // With Documents and Downloads listed, "/home/me/D" becomes "/home/me/Do". A second Tab finds
    // "Do" no longer than the typed name and leaves the text alone.
    if (candidates.size() == 1) return prefix + candidates.front() + "/";
    if (candidates.empty()) return std::nullopt;
    std::string common = common_prefix(candidates);
    // Lengths are compared in code points, not bytes, so letters of different byte length count
    // alike.
    if (to_u32(common).size() <= to_u32(split->second).size()) return std::nullopt;
    return prefix + common;
}

std::optional<Location> submit_typed_path(BrowserEnv& app, std::optional<std::string>& typed_text, std::string text,
                                          std::size_t pane, const Location& here) {
    // `text` is taken by value: callers pass the typed text or a row's target, and these two lines
    // clear the places those come from. Editing ends before the parse, so a text that can't be
    // read closes the box as well.
    typed_text.reset();
    app.path_box.reset_suggestions();
    // "~", %NAME%, shares, file:// and server addresses; relative text is
    // read in the pane's own folder.
    TypedPlace typed = parse_typed_path(text, here.dir.value_or(""), TypedPathLookups::from_system());
    if (!typed.place) {
        if (!typed.error.empty()) app.ops.status = StatusMessage{std::move(typed.error), true};
        return std::nullopt;
    }
    // The typed text is tested besides the parsed path: a server's root reached by a text without
    // "://" is returned as an ordinary place.
    if (typed.place->dir)
        if (auto server = parse_server_path(*typed.place->dir); server && server->path == "/" && names_no_folder(text))
        {
            // A bare server address opens the server's start folder once
            // the connection is made.
            app.services.post(ConnectToServer{*typed.place->dir, pane});
            return std::nullopt;
        }
    return typed.place;
}

std::optional<Location> path_box(BrowserEnv& app, std::optional<std::string>& typed_text, float width, std::size_t pane,
                                 const Location& here) {
    PathBoxState& st = app.path_box;
    const TypedPathLookups lookups = TypedPathLookups::from_system();
    // The pane's number is part of the identity, so the boxes of two panes don't share a cursor or
    // selection.
    ImGui::PushID("files-pathbg");
    ImGui::PushID(static_cast<int>(pane));
    ImGui::SetNextItemWidth(width);
    // Kept apart because `just_opened` is cleared below, while the flags and the list still need
    // to know.
    const bool opening = st.just_opened;
    // A new edit starts afresh: the toolkit would otherwise keep the cursor
    // and selection of the last edit of this box.
    if (opening && GImGui->InputTextState.ID == ImGui::GetID("##box")) GImGui->InputTextState.ID = 0;
    // A dialog over the window (a server's question, say) has the keys
    // while it shows: the box neither takes them back nor ends the typing
    // for losing them, nor lays its list over the dialog, and it takes the
    // keys again, caret where it was, once the dialog has closed.
    const bool under_dialog = ImGui::GetTopMostPopupModal() != nullptr;
    // Compares with the value of the last frame, so it must run before the next line overwrites
    // that; it is true only in the frame after a dialog closed.
    if (!under_dialog && st.under_dialog && !ImGui::IsAnyItemActive()) st.restore_caret = st.caret;
    st.under_dialog = under_dialog;
    // With no other item active the box takes the keys back by itself. The call applies to the
    // next item drawn, so nothing may be drawn between it and the input.
    if (!under_dialog && (st.just_opened || st.refocus || !ImGui::IsAnyItemActive())) {
        ImGui::SetKeyboardFocusHere();
        st.refocus = false;
        st.just_opened = false;
    }
    BoxCallback cb{&st, &lookups};
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                      ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways |
                                      (opening ? ImGuiInputTextFlags_AutoSelectAll : 0);
    const std::string hint =
        gui::label("Type a folder: /home/me/Projects, ~/Downloads, smb://server/share  ·  > commands  ·  @ favourites");
    // Edits the caller's string in place; the result is true only for Enter, not for a changed
    // text.
    const bool entered = ImGui::InputTextWithHint("##box", hint.c_str(), &*typed_text, flags, box_callback, &cb);
    const bool escaped = !under_dialog && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    // These questions are about the item drawn last, so they must be asked before the list is
    // drawn.
    const bool focused = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    const ImVec2 box_min = ImGui::GetItemRectMin(), box_max = ImGui::GetItemRectMax();
    ImGui::PopID();
    ImGui::PopID();
    // Enter wins if both keys arrive in one frame.
    if (escaped && !entered) {
        typed_text.reset();
        st.reset_suggestions();
        return std::nullopt;
    }
    std::string& text = *typed_text;

    // The rows, built again for a new text or newly read entries.
    bool new_entries = false;
    if (st.reader) new_entries = st.reader->poll();
    // reset_suggestions leaves `rows_text` empty, which forces a build on the next edit even for
    // the same text.
    if (!st.rows_text || *st.rows_text != text || new_entries) {
        // While the folder stays the same its reader is kept: typing "/home/me/D" and then "o"
        // filters the entries already read.
        if (auto folder = suggestion_folder(text, lookups); folder && folder != st.listed_folder) {
            st.listed_folder = *folder;
            // Completions read in the background and never ask: a server
            // that wants a password or a new key is asked once the folder
            // is opened, not while its address is being typed.
            st.reader = start_reading_without_questions(*folder);
            st.reader->poll();
        } else if (!folder) {
            st.listed_folder.reset();
            st.reader.reset();
        }
        SuggestionSources sources = sources_of(app);
        if (st.reader) sources.entries = &st.reader->entries();
        std::vector<PathSuggestion> rows = build_suggestions(text, sources, lookups);
        // The selection is an index, so it holds only while the rows are the same; otherwise it
        // would point at some other row.
        if (!suggestions_equal(rows, st.rows)) st.selected.reset();
        st.rows = std::move(rows);
        st.rows_text = text;
    }

    // The list, while the box has the keys.
    // It stays while a press that began on it is under way, so the row
    // clicked gets its release.
    const ImVec2 m = ImGui::GetIO().MousePos;
    const bool pointer_on_list = st.list_rect && ImGui::IsMousePosValid(&m) && st.list_rect->contains(m.x, m.y);
    // The frame of the release counts too, since that is when the row's button reports its click
    // and the list must still be drawn.
    const bool pressing_list =
        pointer_on_list && (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left));
    std::optional<std::size_t> chosen;
    if (under_dialog) st.list_rect.reset();
    else if ((focused || opening || pressing_list) && !st.rows.empty())
        chosen = suggestion_list(st, box_min, box_max, cb.moved);
    else if (focused) st.list_rect.reset();

    // A click on a folder row goes on typing inside it, while Enter on the same row opens the
    // folder.
    auto act = [&](const PathSuggestion& row, bool clicked) -> std::optional<Location> {
        if (row.action.command) {
            typed_text.reset();
            st.reset_suggestions();
            app.services.post(RunAddressCommand{*row.action.command});
            return std::nullopt;
        }
        if (clicked && row.action.target.ends_with('/')) {
            // A folder suggestion: typing goes on one folder deeper.
            text = row.action.target;
            st.refocus = true;
            st.cursor_to_end = true;
            return std::nullopt;
        }
        return submit_typed_path(app, typed_text, row.action.target, pane, here);
    };
    if (chosen) return act(st.rows[*chosen], true);
    if (entered) {
        if (st.selected && *st.selected < st.rows.size()) return act(st.rows[*st.selected], false);
        // Text after ">" or "@" is never parsed as a path: Enter takes the first row, or just ends
        // the edit when there is none.
        const std::string_view t = trim_front(text, " \t");
        if (t.starts_with('>') || t.starts_with('@')) {
            if (st.rows.empty()) {
                typed_text.reset();
                st.reset_suggestions();
                return std::nullopt;
            }
            const PathSuggestion first = st.rows.front();
            typed_text.reset();
            return act(first, false);
        }
        return submit_typed_path(app, typed_text, std::string(text), pane, here);
    }
    if (deactivated && !under_dialog) {
        // The press on the list is what took the keys from the box; the rows must last until the
        // release picks one.
        if (pointer_on_list) return std::nullopt;
        typed_text.reset();
        st.reset_suggestions();
    }
    return std::nullopt;
}

void path_box_upkeep(BrowserEnv& app, const std::optional<std::string>& typed_text, const gui::Frame& frame) {
    using namespace std::chrono_literals;
    PathBoxState& st = app.path_box;
    if (!typed_text) {
        if (st.reader || !st.rows.empty()) st.reset_suggestions();
        return;
    }
    // The reader works on its own thread, so frames are asked for until it is done; else new
    // entries would wait for the next input.
    if (st.reading()) frame.request_repaint_after(50ms);
}

}  // namespace quill
