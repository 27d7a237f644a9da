/*
 * Draws small controls with Dear ImGui and shortens text to a given width. A menu label runs
 * through split_icon_prefix, which finds its glyph in the text itself or in a table of label
 * beginnings, then through icon_label into menu_item, which lays an invisible selectable over the
 * row and paints the parts on top. The helpers share state through ImGui's current context:
 * several read the last item's rectangle, so they must be called straight after the control they
 * belong to, and keep_next_window_inside must run before the window's Begin. QuestionKeys lives
 * for one frame and carries its focus to the next in the window's ImGui storage.
 */
#include "gui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cfloat>

#include "base/utf8.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"

namespace quill {
namespace {

struct GlyphRow {
    std::string_view start;
    char32_t glyph;
};

// The order of rows does not matter, because menu_table_glyph takes the longest beginning that
// matches. "Open in New Tab" therefore beats "Open" wherever the two stand. Matching is by exact
// bytes, so case counts, which is why "Open With" and "Open with" both have a row.
constexpr GlyphRow kMenuGlyphs[] = {
    {"Open in New Tab", U'\U0001F5D7'},
    {"New Tab", U'\U0001F5D7'},
    {"Open in Other Pane", U'\U00002B0C'},
    {"Same Folder", U'\U00002B0C'},
    {"Side by Side", U'\U00002B0C'},
    {"Open With", U'\U0001F5D6'},
    {"Open with", U'\U0001F5D6'},
    {"Show More Options", U'\U0001F5D6'},
    {"Choose an App", U'\U0001F5D6'},
    {"One Pane", U'\U0001F5D6'},
    {"Open in Command Prompt", U'\U0001F5B5'},
    {"Open in PowerShell", U'\U0001F5B5'},
    {"Open in Terminal", U'\U0001F5B5'},
    {"Open Terminal", U'\U0001F5B5'},
    {"Open Folder", U'\U0001F5C1'},
    {"Open", U'\U0001F5C1'},
    {"Load", U'\U0001F5C1'},
    {"Play", U'\U000025B6'},
    {"Run", U'\U000025B6'},
    {"Quick Look", U'\U0001F441'},
    {"Hidden", U'\U0001F441'},
    {"Preview", U'\U0001F441'},
    {"Expand", U'\U0000229E'},
    {"Icons", U'\U0000229E'},
    {"Collapse", U'\U0000229F'},
    {"Extract", U'\U0001F4E4'},
    {"Export", U'\U0001F4E4'},
    {"Compress", U'\U0001F4E6'},
    {"Cut", U'\U00002702'},
    {"Copy Path", U'\U0001F517'},
    {"Copy Paths", U'\U0001F517'},
    {"Copy Network", U'\U0001F517'},
    {"Copy Address", U'\U0001F517'},
    {"Copy Name", U'\U0001F524'},
    {"Copy Extension", U'\U0001F524'},
    {"Use Folder", U'\U0001F524'},
    {"Copy to Other Pane", U'\U000027A1'},
    {"Move to Other Pane", U'\U000027A1'},
    {"Move to Group", U'\U000027A1'},
    {"Move to", U'\U000027A1'},
    {"Copy", U'\U0001F5D0'},
    {"Duplicate", U'\U0001F5D0'},
    {"Columns", U'\U0001F5D0'},
    {"Paste", U'\U0001F4CB'},
    {"Rename", U'\U0000270F'},
    {"Edit", U'\U0000270F'},
    {"New Folder", U'\U0001F5C0'},
    {"New Group", U'\U0001F5C0'},
    {"New", U'\U0001F5CB'},
    {"Delete Permanently", U'\U0000274C'},
    {"Delete", U'\U0001F5D1'},
    {"Move to Trash", U'\U0001F5D1'},
    {"Remove Empty Folders", U'\U0001F5D1'},
    {"Empty Folder", U'\U0001F5D1'},
    {"Remove", U'\U00002716'},
    {"Clear", U'\U00002716'},
    {"Close Other Tabs", U'\U00002716'},
    {"Close Tabs", U'\U00002716'},
    {"Close", U'\U00002716'},
    {"No Colour", U'\U00002716'},
    {"Forget", U'\U0001F511'},
    {"Cancel", U'\U000025A0'},
    {"Reopen", U'\U000027F2'},
    {"Undo", U'\U000027F2'},
    {"Colour", U'\U0001F3A8'},
    {"Tags", U'\U0001F3F7'},
    {"Add to Favourites", U'\U00002606'},
    {"Favourites", U'\U00002606'},
    {"Remove from Favourites", U'\U00002605'},
    {"Pin", U'\U0001F4CC'},
    {"Unpin", U'\U0001F4CC'},
    {"Show in", U'\U0001F50D'},
    {"Select in", U'\U0001F50D'},
    {"Reveal", U'\U0001F50D'},
    {"Find", U'\U0001F50D'},
    {"Search", U'\U0001F50D'},
    {"Highlight", U'\U0001F58A'},
    {"Properties", U'\U00002139'},
    {"About", U'\U00002139'},
    {"Compute Hash", U'\U00000023'},
    {"Analyse", U'\U000026A1'},
    {"Refresh", U'\U000027F3'},
    {"Rescan", U'\U000027F3'},
    {"Reconnect", U'\U000027F3'},
    {"Redo", U'\U000027F3'},
    {"Connect", U'\U0001F5A7'},
    {"Disconnect", U'\U000023CF'},
    {"Eject", U'\U000023CF'},
    {"Exclusion Filter", U'\U0001F6AB'},
    {"Add to Exclusion", U'\U0001F6AB'},
    {"Compare", U'\U00002696'},
    {"Swap", U'\U00002194'},
    {"Sort", U'\U00002195'},
    {"Reverse", U'\U00002195'},
    {"Group By", U'\U00002630'},
    {"Use This View", U'\U00002630'},
    {"Remember", U'\U00002630'},
    {"Details", U'\U00002630'},
    {"Reset", U'\U000021BA'},
    {"Settings", U'\U00002699'},
    {"Manage", U'\U00002699'},
    {"Help", U'\U00002753'},
    {"Help Centre", U'\U00002753'},
    {"Keyboard", U'\U00002328'},
    {"What's New", U'\U00002728'},
    {"Save", U'\U0001F4BE'},
    {"Import", U'\U0001F4E5'},
    {"Script", U'\U0001F4DC'},
    {"Getting Started", U'\U0001F680'},
    {"Mouse", U'\U0001F5B1'},
    {"Troubleshooting", U'\U0001F527'},
    {"Move Group Up", U'\U000023F6'},
    {"Move Group Down", U'\U000023F7'},
    {"One Above the Other", U'\U00002B0D'},
    {"Gallery", U'\U0001F5BC'},
    {"Group Image Sequences", U'\U0001F39E'},
    {"Analysis Dock", U'\U0001F5E0'},
};

// The label after its leading white space (Unicode White_Space).
std::string_view without_leading_space(std::string_view label) {
    std::size_t pos = 0;
    while (pos < label.size()) {
        // decode_utf8 moves pos past the character it reads, so its start is kept here to return a
        // view that still includes the first character that is not a space.
        std::size_t before = pos;
        if (!is_unicode_space(decode_utf8(label, pos))) return label.substr(before);
    }
    // Reached when the label is empty or all white space; the result is then an empty view.
    return label.substr(pos);
}

ImU32 u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// ASCII is decided by ranges without asking ICU. Beyond it a character counts when it is
// alphabetic or has any numeric type, so a superscript two counts as a digit and cannot pass for
// an icon in split_icon_prefix.
bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Gathers the state of the item submitted just before, so nothing else may be drawn in between.
Response last_item() {
    Response r;
    // True in the frame the left button goes down over the item, not on release, and it also works
    // for plain text, which has no ID of its own.
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    r.rect = last_item_rect();
    return r;
}

void text_with_style(const StyledText& t) {
    ImFont* font = t.font;
    if (font) ImGui::PushFont(font);
    std::string shown = gui::label(t.text);
    if (t.colour) ImGui::PushStyleColor(ImGuiCol_Text, u32(*t.colour));
    ImGui::TextUnformatted(shown.c_str());
    if (t.colour) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

// The width depends on the current font, so the text's own font is pushed for the measurement just
// as it is for the drawing.
float text_width(const StyledText& t) {
    if (t.font) ImGui::PushFont(t.font);
    float w = ImGui::CalcTextSize(gui::label(t.text).c_str()).x;
    if (t.font) ImGui::PopFont();
    return w;
}

// Lays out one row as glyph box, gap, label and right-aligned shortcut. The selectable takes the
// input and shows the hover highlight, while the texts go straight to the draw list and so do not
// move the layout cursor. id_text is the caller's full label, glyph included, and keeps the rows'
// IDs apart.
bool menu_item(bool enabled, const IconLabel& l, std::string_view shortcut, std::string_view id_text) {
    // The gaps are the menu's own: a list around the menu may have set the
    // item spacing to nothing, and the shortcut would touch its label.
    const float spacing = std::max(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    std::string sc = gui::label(shortcut);
    // Two gaps are reserved, one between label and shortcut and one at the right edge. With a gap
    // of 8, a label of 100 and a shortcut of 40, need is 20 + 8 + 100 + 56 = 184; the label ends
    // at 128 and the shortcut starts at 184 - 40 - 8 = 136.
    float sc_w = sc.empty() ? 0 : ImGui::CalcTextSize(sc.c_str()).x + 2 * spacing;
    float need = kGlyphBoxWidth + spacing + text_width(l.text) + sc_w;
    float row_h = std::max(ImGui::GetTextLineHeight(), kGlyphBoxHeight);
    float w = std::max(need, ImGui::GetContentRegionAvail().x);
    // Read before the selectable is submitted, since that moves the cursor to the next row and the
    // texts are placed relative to this point.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The selectable has the same "##entry" label in every row, so the ID pushed here is what
    // tells rows apart; two entries with the same text under the same ID stack would collide. Both
    // ends are passed because a string_view need not end in a null.
    ImGui::PushID(id_text.data(), id_text.data() + id_text.size());
    bool pressed = ImGui::Selectable("##entry", false,
                                     enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled,
                                     ImVec2(w, row_h));
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 text_col = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    if (!l.glyph.empty()) {
        std::string g = gui::label(l.glyph);
        ImVec2 gs = ImGui::CalcTextSize(g.c_str());
        dl->AddText(ImVec2(pos.x + (kGlyphBoxWidth - gs.x) / 2, pos.y + (row_h - gs.y) / 2), text_col, g.c_str());
    }
    {
        if (l.text.font) ImGui::PushFont(l.text.font);
        std::string t = gui::label(l.text.text);
        ImVec2 ts = ImGui::CalcTextSize(t.c_str());
        // A label's own colour gives way to the disabled colour when the entry is disabled, so a
        // coloured entry still looks greyed out.
        ImU32 col = l.text.colour && enabled ? u32(*l.text.colour) : text_col;
        dl->AddText(ImVec2(pos.x + kGlyphBoxWidth + spacing, pos.y + (row_h - ts.y) / 2), col, t.c_str());
        if (l.text.font) ImGui::PopFont();
    }
    if (!sc.empty()) {
        ImVec2 ss = ImGui::CalcTextSize(sc.c_str());
        const ImVec2 at(pos.x + w - ss.x - spacing, pos.y + (row_h - ss.y) / 2);
        dl->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), sc.c_str());
        // Rows with a shortcut are recorded when a log is attached. The label's rectangle takes
        // the full row height and the shortcut's just its text, so an overlap of the two can be
        // told from the log.
        if (gui::DrawLog* log = gui::attached_draw_log()) {
            const float label_x = pos.x + kGlyphBoxWidth + spacing;
            log->add(gui::DrawnControl{gui::DrawSource::Menus, std::string(id_text), Rect{label_x, pos.y, label_x + text_width(l.text), pos.y + row_h}});
            log->add(gui::DrawnControl{gui::DrawSource::Menus, sc, Rect{at.x, at.y, at.x + ss.x, at.y + ss.y}});
        }
    }
    return pressed && enabled;
}

}  // namespace

// Tries every row and keeps the longest beginning. "Copy Paths" matches "Copy", "Copy Path" and
// "Copy Paths", and the last wins with 10 characters. The label may go on after the match, so a
// trailing ellipsis or a name does no harm.
std::string menu_table_glyph(std::string_view label) {
    std::string_view t = without_leading_space(label);
    const GlyphRow* best = nullptr;
    for (const GlyphRow& row : kMenuGlyphs)
        if (t.starts_with(row.start) && (!best || row.start.size() > best->start.size())) best = &row;
    std::string out;
    if (best) append_utf8(out, best->glyph);
    return out;
}

// Rows that share a glyph put it in the result more than once.
std::vector<char32_t> menu_table_code_points() {
    std::vector<char32_t> out;
    for (const GlyphRow& row : kMenuGlyphs) out.push_back(row.glyph);
    return out;
}

// Takes the part before the first space as a glyph when it is one or two code points with no
// letter or digit, so a symbol followed by a variation selector still counts. "✂ Cut" gives "✂"
// and "Cut", while "Go up" fails on its letters and goes to the table.
IconSplit split_icon_prefix(std::string_view label) {
    std::string_view t = without_leading_space(label);
    std::size_t space = t.find(' ');
    if (space != std::string_view::npos && space > 0) {
        std::string_view head = t.substr(0, space);
        std::u32string cps = to_u32(head);
        char32_t first = cps.empty() ? 0 : cps.front();
        // These marks can begin ordinary text, so a label such as "+ Add" keeps its sign as part
        // of the text.
        bool ok = (cps.size() == 1 || cps.size() == 2) && first != U'"' && first != U'\'' && first != U'(' &&
                  first != U'+' && first != U'.' &&
                  std::none_of(cps.begin(), cps.end(), is_letter_or_digit);
        // Exactly one space is dropped after the glyph; further ones stay in the text.
        if (ok) return IconSplit{std::string(head), std::string(t.substr(space + 1))};
    }
    // The text keeps the label unchanged, leading white space included. The StyledText form of
    // icon_label relies on this to see that nothing was cut off.
    return IconSplit{menu_table_glyph(label), std::string(label)};
}

IconLabel icon_label(std::string_view label) {
    IconSplit s = split_icon_prefix(label);
    StyledText text;
    text.text = std::move(s.text);
    return IconLabel{std::move(s.glyph), std::move(text)};
}

IconLabel icon_label(const StyledText& label) {
    IconSplit s = split_icon_prefix(label.text);
    // Equal texts mean no prefix was removed, so s.glyph came from the table or is empty and can
    // go in the box without showing a glyph twice.
    if (s.text == label.text) return IconLabel{s.glyph, label};
    // A styled label with its own glyph stays whole, after an empty box.
    return IconLabel{"", label};
}

void draw_icon_label(const IconLabel& l) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float row_h = std::max(ImGui::GetTextLineHeight(), kGlyphBoxHeight);
    if (!l.glyph.empty()) {
        std::string g = gui::label(l.glyph);
        ImVec2 gs = ImGui::CalcTextSize(g.c_str());
        ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + (kGlyphBoxWidth - gs.x) / 2, pos.y + (row_h - gs.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_Text), g.c_str());
    }
    // Reserves the glyph box in the layout even when there is no glyph, so texts line up across
    // rows. The text that follows becomes the last item, so a hover text added afterwards belongs
    // to the text and not to the box.
    ImGui::Dummy(ImVec2(kGlyphBoxWidth, row_h));
    ImGui::SameLine();
    text_with_style(l.text);
}

bool icon_menu_item(bool enabled, std::string_view label, std::string_view shortcut) {
    return menu_item(enabled, icon_label(label), shortcut, label);
}

bool icon_menu_item(bool enabled, const StyledText& label, std::string_view shortcut) {
    return menu_item(enabled, icon_label(label), shortcut, label.text);
}

// The size of the box is known only after the contents are laid out, yet its fill must lie behind
// them. The contents are therefore drawn into channel 1 and the fill afterwards into channel 0,
// which the merge puts underneath. ImGui does not allow nested splits of one draw list, so
// contents must not call section_frame again in the same window.
void section_frame(const std::function<void()>& contents) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 1));
    // Undoes the item spacing that followed the one-pixel dummy, leaving a margin of 2 at the left
    // and 1 at the top. With a spacing of 4 and a start at y 100, the cursor went to 105 and comes
    // back to 101.
    ImGui::SetCursorScreenPos(ImVec2(start.x + 2, ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    contents();
    ImGui::EndGroup();
    ImVec2 inner_max = ImGui::GetItemRectMax();
    ImGui::SameLine(0, 0);
    // Widens the outer group by the right margin, so that what follows is laid out past the fill's
    // edge and not past the contents.
    ImGui::Dummy(ImVec2(2, 0));
    ImGui::EndGroup();
    ImVec2 end(inner_max.x + 2, inner_max.y + 1);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, end, u32(section_fill(current_palette())), 6.0f);
    dl->ChannelsMerge();
}

std::string section_heading_text(std::string_view title) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    // The root locale keeps the result the same whatever the user's language, for example for the
    // Turkish dotted i. The whole string is converted at once because the length may change: "ß"
    // becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    std::string upper;
    u.toUTF8String(upper);
    std::string out;
    std::size_t pos = 0;
    while (pos < upper.size()) {
        append_utf8(out, decode_utf8(upper, pos));
        // The last character gets a hair space too, so "ab" becomes four code points, and the
        // measured heading is slightly wider than its visible letters.
        append_utf8(out, U'\u200A');
    }
    return out;
}

Response section_heading(std::string_view title) {
    std::string text = section_heading_text(title);
    ImFont* f = gui::fonts().size10_5;
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, u32(current_palette().muted_title));
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
    return last_item();
}

// Draws the title and then an arrow for the state passed in; it keeps no state, so the caller
// flips `open` when the response says clicked.
Response fold_header(std::string_view title, bool open) {
    ImGui::Dummy(ImVec2(6, 0));
    ImGui::SameLine(0, 0);
    Response r = section_heading(title);
    ImGui::SameLine();
    ImFont* f = gui::fonts().size9;
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, u32(current_palette().muted_title));
    ImGui::TextUnformatted(open ? "\u23F7" : "\u23F5");
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
    // Joins the arrow to the title, so a click on either counts. The rectangle also covers the gap
    // between them, but a click in that gap is not reported.
    r |= last_item();
    return r;
}

void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const std::string t = gui::label(text);
    // A later hover text of the same frame replaces an earlier one.
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);
    // The wrap position is an x within the tooltip window, so the width is added to the cursor's
    // x. At a font size of 13 the text wraps after 35 * 13 = 455 pixels.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kHoverWrapEm * ImGui::GetFontSize());
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

Rect last_item_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return Rect{a.x, a.y, b.x, b.y};
}

float button_width(std::string_view label) {
    const std::string t = gui::label(label);
    // The last argument leaves out anything from "##" on, as a button does when it draws its
    // label, so "Save##2" measures like "Save".
    return ImGui::CalcTextSize(t.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Looks at the root of the hovered window, so a child region inside a popup counts as the popup.
// An open modal counts wherever the pointer is; a plain floating window does not.
bool press_taken_above() {
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    return ImGui::GetTopMostPopupModal() != nullptr ||
           (hovered && (hovered->RootWindow->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Modal)));
}

void same_line_if_fits(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // ImGui has already moved to the next line after the last item, so doing nothing is the wrap.
    // With the last item ending at 180, a spacing of 8 and a right edge at 250, a width of 60
    // stays (248) and one of 70 wraps (258).
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

Rect window_room() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 pad = ImGui::GetStyle().DisplaySafeAreaPadding;
    const float x0 = vp->WorkPos.x + pad.x, y0 = vp->WorkPos.y + pad.y;
    // The room is at least one pixel each way, even when the main window is smaller than its
    // margins, so its minimum stays below its maximum for the clamps in keep_next_window_inside.
    return Rect{x0, y0, std::max(x0 + 1, vp->WorkPos.x + vp->WorkSize.x - pad.x),
                std::max(y0 + 1, vp->WorkPos.y + vp->WorkSize.y - pad.y)};
}

// Works on the pending settings that the next Begin will consume, so the caller's own
// SetNextWindow calls must come before it. It first narrows the size limits, then uses them to
// work out the size the window will have and from that how far it must move.
void keep_next_window_inside(std::string_view name) {
    ImGuiContext& g = *GImGui;
    const Rect room = window_room();
    // The size: the caller's limits for this frame, bounded by the room.
    ImVec2 lo(0, 0), hi(FLT_MAX, FLT_MAX);
    ImGuiSizeCallback callback = nullptr;
    void* callback_data = nullptr;
    // The limits and callback are read out first because the SetNextWindowSizeConstraints call
    // below replaces them. A negative maximum is taken as no limit of the caller's, which leaves
    // the room to bound that axis.
    if (g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) {
        lo = ImMax(g.NextWindowData.SizeConstraintRect.Min, ImVec2(0, 0));
        hi = g.NextWindowData.SizeConstraintRect.Max;
        if (hi.x < 0) hi.x = FLT_MAX;
        if (hi.y < 0) hi.y = FLT_MAX;
        callback = g.NextWindowData.SizeCallback;
        callback_data = g.NextWindowData.SizeCallbackUserData;
    }
    hi = ImMin(hi, ImVec2(room.width(), room.height()));
    // Keeps the minimum from exceeding the maximum. If the caller asks for at least 900 in a room
    // 800 wide, both become 800: the room wins.
    lo = ImMin(lo, hi);
    ImGui::SetNextWindowSizeConstraints(lo, hi, callback, callback_data);

    // The position: where the window was in the last frame, or where it was
    // saved before its first frame, moved in by as little as it takes.
    if ((g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasPos) && g.NextWindowData.PosCond == ImGuiCond_Always)
        return;
    const std::string id(name);
    ImVec2 pos, size;
    // A live window is preferred to saved settings, as it holds the latest position. SizeFull is
    // the size when not collapsed, so a collapsed window is placed where it will still fit once
    // opened.
    if (const ImGuiWindow* w = ImGui::FindWindowByName(id.c_str())) {
        pos = w->Pos;
        size = w->SizeFull;
    } else if (const ImGuiWindowSettings* s = ImGui::FindWindowSettings(ImHashStr(id.c_str()))) {
        pos = ImVec2(s->Pos.x, s->Pos.y);
        size = ImVec2(s->Size.x, s->Size.y);
    } else {
        // Neither seen nor saved: there is no position to correct, and Begin places the window.
        return;
    }
    size = ImMin(ImMax(size, lo), hi);
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. In a room from 3 to 1277, a window 400 wide may start at 877 at most, so a saved x
    // of 1000 becomes 877.
    const ImVec2 moved(std::clamp(pos.x, room.min_x, std::max(room.min_x, room.max_x - size.x)),
                       std::clamp(pos.y, room.min_y, std::max(room.min_y, room.max_y - size.y)));
    // Set only on a real move, because the call would replace a position the caller requested with
    // a weaker condition.
    if (moved.x != pos.x || moved.y != pos.y) ImGui::SetNextWindowPos(moved, ImGuiCond_Always);
}

// Just the resting background is made transparent; the hovered and pressed colours still apply.
// The click comes from last_item, so it is reported when the mouse button goes down and not on the
// release that ImGui::Button's own result waits for.
Response tip_button(bool enabled, std::string_view text, std::string_view hover) {
    std::string t = gui::label(text);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    if (!enabled) ImGui::BeginDisabled();
    ImVec2 ts = ImGui::CalcTextSize(t.c_str());
    const ImGuiStyle& st = ImGui::GetStyle();
    // Never smaller than 26 by 22, so buttons with narrow glyphs keep a common size, while longer
    // text widens the button.
    ImVec2 size(std::max(26.0f, ts.x + 2 * st.FramePadding.x), std::max(22.0f, ts.y + 2 * st.FramePadding.y));
    ImGui::Button(t.c_str(), size);
    Response r = last_item();
    r.clicked = r.clicked && enabled;
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleColor();
    hover_text(hover);
    return r;
}

// Does not change the state itself: the caller flips `selected` on a click. Both branches push
// exactly one colour, which the single pop below relies on.
Response tip_toggle(bool selected, std::string_view text, std::string_view hover) {
    std::string t = gui::label(text);
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    }
    ImGui::Button(t.c_str());
    ImGui::PopStyleColor();
    Response r = last_item();
    hover_text(hover);
    return r;
}

}  // namespace quill

namespace quill {
namespace {

// hover_text would open an empty tooltip for an empty text; the wrappers below come through here
// so that their default hover argument shows nothing.
void hover_text_unless_empty(std::string_view text) {
    if (!text.empty()) hover_text(text);
}

}  // namespace

void text_line(std::string_view text) {
    const std::string t = gui::label(text);
    ImGui::TextUnformatted(t.c_str());
}

void dim_text_line(std::string_view text) {
    const std::string t = gui::label(text);
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    ImGui::TextDisabled("%s", t.c_str());
}

void strong_text_line(std::string_view text) {
    const gui::Fonts& f = gui::fonts();
    if (f.strong) ImGui::PushFont(f.strong);
    text_line(text);
    if (f.strong) ImGui::PopFont();
}

void large_heading(std::string_view text) {
    const gui::Fonts& f = gui::fonts();
    if (f.strong) ImGui::PushFont(f.strong);
    ImGui::SetWindowFontScale(1.3f);
    text_line(text);
    // The scale belongs to the window and would enlarge everything drawn after the heading. It
    // goes back to 1, not to whatever was set before.
    ImGui::SetWindowFontScale(1.0f);
    if (f.strong) ImGui::PopFont();
}

void row_label(std::string_view text) {
    // Must come before the text: it lowers the line by the frame padding, so the label shares a
    // baseline with the framed widget after it.
    ImGui::AlignTextToFramePadding();
    text_line(text);
    ImGui::SameLine();
}

void vertical_space(float points) { ImGui::Dummy(ImVec2(0, points)); }

bool checkbox_with_hover(std::string_view label, bool& value, std::string_view hover) {
    const std::string t = gui::label(label);
    const bool changed = ImGui::Checkbox(t.c_str(), &value);
    hover_text_unless_empty(hover);
    return changed;
}

// Reports the click without storing a choice; the caller decides what becomes chosen.
bool radio_with_hover(std::string_view label, bool chosen, std::string_view hover) {
    const std::string t = gui::label(label);
    const bool clicked = ImGui::RadioButton(t.c_str(), chosen);
    hover_text_unless_empty(hover);
    return clicked;
}

bool selectable_with_hover(std::string_view label, bool selected, std::string_view hover) {
    const std::string t = gui::label(label);
    // The width is given because a selectable of width 0 would stretch across the rest of the row.
    const bool clicked = ImGui::Selectable(t.c_str(), selected, 0, ImVec2(ImGui::CalcTextSize(t.c_str()).x, 0));
    hover_text_unless_empty(hover);
    return clicked;
}

bool button_with_hover(std::string_view label, std::string_view hover) {
    const std::string t = gui::label(label);
    const bool clicked = ImGui::Button(t.c_str());
    hover_text_unless_empty(hover);
    return clicked;
}

// Reads the last item's rectangle, so it belongs straight after the text box. The hint goes to the
// draw list, adds no item and leaves the layout as it was.
void empty_box_hint(const std::string& value, std::string_view hint) {
    if (!value.empty()) return;
    const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                    ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
    const std::string t = gui::label(hint);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), t.c_str());
}

}  // namespace quill

namespace quill {

std::string middle_ellipsis(std::string_view text, float max_width,
                            const std::function<float(std::string_view)>& width_of) {
    if (width_of(text) <= max_width) return std::string(text);
    const std::u32string chars = to_u32(text);
    // The text with `kept` characters, the larger half at the front.
    auto cut = [&](std::size_t kept) {
        // An odd count gives the extra character to the front: keeping 5 of "abcdefghij" makes the
        // tail 2 and the head 3, so "abc…ij". Characters are code points, so the cut never splits
        // a UTF-8 sequence.
        const std::size_t tail = kept / 2, head = kept - tail;
        return from_u32(chars.substr(0, head)) + "\u2026" + from_u32(chars.substr(chars.size() - tail));
    };
    // The width grows with every character kept: find the most that fit.
    std::size_t lo = 0, hi = chars.size();
    while (lo < hi) {
        // Rounds up so that the range shrinks in either branch. With lo 3 and hi 4, rounding down
        // would give 3 again and the loop would not end.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(cut(mid)) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    // Zero kept characters is never measured, so "…" comes back even when it is itself wider than
    // max_width.
    return cut(lo);
}

std::string path_ellipsis(std::string_view path, float max_width,
                          const std::function<float(std::string_view)>& width_of) {
    if (width_of(path) <= max_width) return std::string(path);
    const std::size_t slash = path.find_last_of('/');
    // With no slash, or nothing after the last one, there is no name to protect and the whole path
    // is cut in its middle.
    if (slash == std::string_view::npos || slash + 1 >= path.size()) return middle_ellipsis(path, max_width, width_of);
    const std::string_view name = path.substr(slash + 1);
    const std::string tail = "\u2026/" + std::string(name);
    if (width_of(tail) > max_width) return middle_ellipsis(name, max_width, width_of);
    // The most of the folders' front that fits before "…/name".
    const std::u32string head = to_u32(path.substr(0, slash));
    // Keeping none of the folders is known to fit, since the tail was measured above. For
    // "/home/work/docs/report.pdf" with room for six characters of the front, the result is
    // "/home/…/report.pdf"; the cut may also fall inside a folder's name.
    std::size_t lo = 0, hi = head.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(from_u32(head.substr(0, mid)) + tail) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return from_u32(head.substr(0, lo)) + tail;
}

std::string middle_ellipsis(std::string_view text, float max_width) {
    return middle_ellipsis(text, max_width, [](std::string_view t) {
        // Both ends are passed because the view need not end in a null.
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
}

void line_spinner() {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(h, h));
    draw_spinner(draw, p.x + h * 0.5f, p.y + h * 0.5f, h * 0.8f, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SameLine();
}

void draw_spinner(ImDrawList& draw, float x, float y, float diameter, std::uint32_t colour) {
    const float r = diameter * 0.5f;
    const float t = static_cast<float>(ImGui::GetTime());
    // The angle follows from ImGui's clock alone, so nothing is stored between frames. Six radians
    // a second is about one turn in 1.05 seconds.
    const float start = t * 6.0f;
    draw.PathClear();
    // An open arc of 4.4 radians, about 252 degrees. The radius is reduced by half the stroke
    // width of 2, so the outer edge stays within the diameter.
    draw.PathArcTo(ImVec2(x, y), r - 1.0f, start, start + 4.4f, 16);
    draw.PathStroke(colour, 0, 2.0f);
}

// Reads the focus kept from the last frame, applies this frame's keys and marks those it uses as
// consumed. The number of buttons comes from the last frame too, since this frame's are not drawn
// yet. With no input the focus ring still shows, but nothing is pressed.
QuestionKeys::QuestionKeys(gui::FrameInput* input, int default_button) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage_ = storage;
    focus_id_ = ImGui::GetID("question-focus");
    count_id_ = ImGui::GetID("question-buttons");
    // Resets the focus each time the question opens, so a choice left over from an earlier showing
    // does not become the default.
    if (ImGui::IsWindowAppearing()) storage->SetInt(focus_id_, default_button);
    focus_ = storage->GetInt(focus_id_, default_button);
    const int count = storage->GetInt(count_id_, 0);
    if (!input) return;
    for (gui::KeyPress& p : input->presses) {
        if (p.consumed || p.mods.ctrl || p.mods.alt) continue;
        if (p.key == gui::Key::Tab) {
            // Adding count - 1 steps back without going negative: from button 0 of 3, Shift+Tab
            // gives (0 + 2) % 3 = 2. In the first frame the count is still 0, so Tab is consumed
            // without moving the focus.
            if (count > 0) focus_ = (focus_ + (p.mods.shift ? count - 1 : 1)) % count;
            p.consumed = true;
        } else if ((p.key == gui::Key::Enter || p.key == gui::Key::Space) && !p.mods.shift) {
            press_ = true;
            p.consumed = true;
        }
    }
}

QuestionKeys::~QuestionKeys() {
    // The question's window may have ended already: its own storage.
    ImGuiStorage* storage = static_cast<ImGuiStorage*>(storage_);
    storage->SetInt(count_id_, index_);
    // Keeps the focus on a button that exists: if it was 2 and just two buttons were drawn, it
    // becomes 1. When none were drawn there is no range to clamp to, so it is stored unchanged.
    storage->SetInt(focus_id_, index_ > 0 ? std::clamp(focus_, 0, index_ - 1) : focus_);
}

bool QuestionKeys::pressed(bool enabled) {
    // Buttons are numbered by the order of these calls, so call this once for every button,
    // disabled ones included; a skipped call would shift the numbers of those after it.
    const bool focused = index_++ == focus_;
    if (!focused) return false;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float r = ImGui::GetStyle().FrameRounding + 2.0f;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 3, min.y - 3), ImVec2(max.x + 3, max.y + 3),
                                        ImGui::GetColorU32(ImGuiCol_NavHighlight), r, 0, 2.0f);
    // A disabled button can hold the focus and shows the ring, but Enter and Space do not press
    // it.
    return press_ && enabled;
}

}  // namespace quill
