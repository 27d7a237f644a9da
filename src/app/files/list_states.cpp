// What a list shows in place of its rows: the spinner while its folder is
// read, the note and Cancel once the read takes long, the read's error with
// Try Again and Go up, and why a finished list is empty.
#include <imgui.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/files/history.hpp"
#include "app/files/list_items.hpp"
#include "app/shell/format.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "app/files/files_palette.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "platform/file_ops.hpp"

namespace quill {

// Meant for a list with no rows to show. The order of the tests matters: an unfinished read has no
// final error or count, and an error has to win over the empty listing it may leave behind.
ListState list_state(const EmptyListContext& c) {
    if (!c.done) return c.slow ? ListState::Waiting : ListState::Reading;
    if (c.error) return ListState::Failed;
    // A subfolder search lists only what matched: none found is no match.
    if (c.listing_count == 0) return c.searching ? ListState::NoMatch : ListState::Empty;
    // The listing has entries but none is shown. With no filter text or kind set, being hidden is
    // the remaining reason. A filter made of spaces counts as none.
    const bool filtered = !trim_unicode(c.filter_text).empty() || c.kinds != 0;
    return filtered ? ListState::NoMatch : ListState::OnlyHidden;
}

std::string_view list_state_message(ListState state) {
    switch (state) {
        case ListState::NoMatch: return "Nothing here matches the filter";
        case ListState::OnlyHidden: return "Only hidden items here. Choose View > Hidden Items to show them.";
        case ListState::Empty: return "This folder is empty";
        // Reading, Waiting and Failed have no message here; empty_list_message draws them itself
        // and returns before asking for one.
        default: return {};
    }
}

// Copies the pane's state so that the drawing code needs no access to it. A pane that does not
// exist gives a context with just the colours set.
EmptyListContext empty_list_context(const FilesEnv& app, std::size_t pane) {
    const ListColours colours = current_list_colours();
    EmptyListContext c;
    c.background = colours.background;
    c.weak_text = colours.weak_text;
    if (pane >= app.files.panes.size()) return c;
    const Pane& p = app.files.panes[pane];
    const Tab& tab = p.tab();
    c.filter_text = p.filter;
    c.kinds = p.kind_mask;
    // The computer view has no directory, so its folder name stays empty.
    if (!tab.place().is_computer()) c.folder = path_lossy_string(*tab.place().dir);
    c.searching = tab.search.has_value();
    if (tab.reader) {
        c.done = tab.reader->done;
        // A reader that carries a note reports no error here, which keeps the list out of the
        // Failed state.
        c.error = tab.reader->note ? std::nullopt : tab.reader->error;
        c.listing_count = tab.reader->entries().size();
        const auto waited = std::chrono::steady_clock::now() - tab.reader->started;
        // A finished read is never slow, however long it took.
        c.slow = !c.done && waited > std::chrono::duration<double>(kSlowReadSeconds);
    }
    return c;
}

// Both colours are made opaque first, so the alpha of either does not affect the mix.
Rgba empty_glyph_colour(Rgba bg, Rgba weak) { return mix_tone(Rgba{bg.r, bg.g, bg.b, 255}, Rgba{weak.r, weak.g, weak.b, 255}, 0.45f); }

namespace {

// Starts a line of the centred column so that an item `width` wide is centred.
void centre_next(float width) {
    const float room = ImGui::GetContentRegionAvail().x;
    // With 400 of room, an item 100 wide moves in by 150. An item wider than the room starts at
    // the left edge instead of moving to a negative offset.
    if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) / 2);
}

// A size of 0 means the current font size. The text is measured twice: unwrapped to find where the
// line starts, then wrapped to learn the height it needs. Text wider than the room starts at the
// left and wraps.
void centred_text(std::string_view text, Rgba colour, float size = 0.0f) {
    const std::string t = gui::label(text);
    ImFont* font = ImGui::GetFont();
    const float s = size > 0 ? size : ImGui::GetFontSize();
    const float wrap = ImGui::GetContentRegionAvail().x;
    const ImVec2 measure = font->CalcTextSizeA(s, 1e9f, 0.0f, t.c_str());
    centre_next(std::min(measure.x, wrap));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 box = font->CalcTextSizeA(s, 1e9f, wrap, t.c_str());
    ImGui::GetWindowDrawList()->AddText(font, s, at, packed_colour(colour), t.c_str(), nullptr, wrap);
    // AddText does not advance the layout, so this reserves the wrapped text's box for whatever
    // follows.
    ImGui::Dummy(ImVec2(std::min(box.x, wrap), box.y));
}

void centred_spinner(float diameter) {
    centre_next(diameter);
    // Read before Dummy, which moves the cursor on to the next line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(diameter, diameter));
    draw_spinner(*ImGui::GetWindowDrawList(), at.x + diameter / 2, at.y + diameter / 2, diameter,
                 ImGui::GetColorU32(ImGuiCol_Text));
}

Rgba style_colour(ImGuiCol which) {
    const ImVec4 v = ImGui::GetStyleColorVec4(which);
    // Clamped first, since a value above 1 would otherwise wrap around in the 8-bit channel.
    // Rounding turns 0.5 into 128.
    auto ch = [](float f) { return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return Rgba{ch(v.x), ch(v.y), ch(v.z), ch(v.w)};
}

}  // namespace

void empty_state_glyph(Rgba background, Rgba weak_text, std::string_view glyph) {
    centred_text(glyph, empty_glyph_colour(background, weak_text), 40.0f);
}

void load_error_buttons(const std::string& folder, PaneRequests& out) {
    // Both buttons and the gap between them are centred as one item, since SameLine puts the
    // second directly after the first.
    const float w = button_width("Try Again") + ImGui::GetStyle().ItemSpacing.x + button_width("Go up");
    centre_next(w);
    if (ImGui::Button(gui::label("Try Again").c_str())) out.command = std::pair{FilesCommand{FilesCode::Refresh}, std::vector<std::string>{}};
    ImGui::SameLine();
    if (ImGui::Button(gui::label("Go up").c_str())) {
        // To the nearest folder still there, when the folder went with its parents.
        auto parent = path_parent(Location::folder(folder));
        // If "/a/b/c" failed and "/a/b" is gone too, this goes on to "/a". Only paths starting
        // with a slash are checked on disk; any other parent is taken as it is.
        while (parent && parent->dir && parent->dir->starts_with('/') && !platform::item_exists(*parent->dir))
            parent = path_parent(*parent);
        if (parent) out.go_to = *parent;
    }
}

// The first three states draw everything they need and return; the others draw a glyph and share
// the message at the end.
void empty_list_message(const EmptyListContext& c, PaneRequests& out) {
    const ListState state = list_state(c);
    const float spinner = ImGui::GetFrameHeight();
    switch (state) {
        case ListState::Reading:
            centred_spinner(spinner);
            return;
        case ListState::Waiting:
            centred_spinner(spinner);
            centred_text(fmt::format("Still waiting for {}…", c.folder), style_colour(ImGuiCol_Text));
            centred_text("Network drives and sleeping disks can take a while. You can keep using Quillaton meanwhile.",
                         c.weak_text);
            centre_next(button_width("Cancel"));
            // Only leaves a request in `out`; the read is not touched while the list is being
            // drawn.
            if (ImGui::Button(gui::label("Cancel").c_str())) out.dismiss = true;
            return;
        case ListState::Failed: {
            empty_state_glyph(c.background, c.weak_text, "⚠");
            const Rgba error = current_palette().dark ? Rgba{255, 110, 110} : Rgba{200, 30, 30};
            // list_state gives Failed only when an error is set, so it can be read without a
            // check.
            centred_text(*c.error, error);
            // The folder as its path holds it, so "Go up" names the real parent.
            load_error_buttons(c.folder, out);
            return;
        }
        case ListState::NoMatch:
            empty_state_glyph(c.background, c.weak_text, "🔍");
            break;
        case ListState::OnlyHidden:
        case ListState::Empty:
            empty_state_glyph(c.background, c.weak_text, "🗀");
            break;
    }
    centred_text(list_state_message(state), c.weak_text);
}

void column_empty_message(const ColumnRead& read, Rgba weak_text) {
    if (!read.done) {
        centred_spinner(ImGui::GetFrameHeight());
        return;
    }
    // An error wins over the count. A count above 0 here means that the column has entries but
    // none that it shows.
    const std::string text = read.error ? *read.error : (read.count ? "Only hidden items" : "Empty folder");
    centred_text(text, weak_text, 12.0f);
}

// Leaves a folder that is still being read and has no rows yet. Once rows have arrived, or when
// nothing is being read, it just clears the selection and stays.
void dismiss_reading(FilesPanes& files, std::size_t pane) {
    if (pane >= files.panes.size()) return;
    Tab& tab = files.panes[pane].tab();
    const bool reading = tab.reader && !tab.reader->done;
    if (!reading || !tab.order.empty()) {
        tab.selection.clear();
        return;
    }
    const std::size_t focused = files.focused;
    // go_back and go_to take no pane, so the focus is moved to this pane for the call and put back
    // afterwards.
    files.focused = pane;
    // Leaving drops the reader, which sets its stop flag; a thread blocked in
    // a slow folder ends by itself later and is never waited for.
    if (!tab.history.back.empty())
        files.go_back();
    else if (auto parent = path_parent(tab.place()))
        files.go_to(std::move(*parent));
    files.focused = focused;
}

}  // namespace quill
