/*
 * Lays out and draws the blocks of a help page with Dear ImGui, anew in each frame. render_blocks
 * walks the blocks and hands each to the drawer of its kind; lists and quotes call back into it,
 * and state.depth bounds that nesting. Headings, paragraphs and table cells share one path:
 * layout_spans turns styled spans into positioned pieces, paint draws them and link_under_pointer
 * tests them. Clicks on links and on the filter button only leave a request in PageRenderState,
 * while Copy writes to the clipboard at once. Widget identities come from state.next_id in drawing
 * order, so they match between frames when the counter starts from the same value and the same
 * blocks are drawn.
 */
#include "app/help/render.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/theme.hpp"

namespace quill {
namespace {

// Lists and quotes deeper than this draw their content no further.
constexpr int kMaxDepth = 24;

ImU32 to_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// colours() fills this by position, so a field added or moved here has to be added or moved in its
// return statement too; all fields have one type and a mix-up would still compile.
struct Colours {
    ImU32 text, strong, link, link_line, code_bg, faint, widget, separator, weak;
};

// Read afresh from the current palette and style on each call, so a theme change shows in the next
// frame drawn.
Colours colours() {
    const Palette& p = current_palette();
    const ImGuiStyle& s = ImGui::GetStyle();
    const ImVec4 t = s.Colors[ImGuiCol_Text];
    // Strong text stands out from the text: lighter on dark themes, darker on light ones.
    auto toward = [](float v, float to) { return v + (to - v) * 0.45f; };
    // The text colour goes 45% of the way to white or black: a channel of 0.6 on a dark theme
    // becomes 0.6 + 0.4 * 0.45 = 0.78, and one of 0.2 on a light theme becomes 0.11. The alpha
    // stays.
    const float to = p.dark ? 1.0f : 0.0f;
    const ImU32 strong = ImGui::ColorConvertFloat4ToU32(ImVec4(toward(t.x, to), toward(t.y, to), toward(t.z, to), t.w));
    Rgba l = p.hyperlink;
    // The line under a link is the link's colour at 60%, alpha included: a channel of 200 becomes
    // 120.
    auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.6)); };
    return Colours{ImGui::ColorConvertFloat4ToU32(t),
                   strong,
                   to_u32(l),
                   to_u32(Rgba{dim(l.r), dim(l.g), dim(l.b), dim(l.a)}),
                   to_u32(p.code_bg),
                   to_u32(p.faint_bg),
                   to_u32(p.inactive.weak_fill),
                   to_u32(p.noninteractive.fg),
                   to_u32(p.weak_text)};
}

const gui::Fonts& the_fonts() { return gui::fonts(); }

// Width of the text on a single line, never wrapped. A missing font or an empty text measures 0,
// so layout can go on without a font.
float measure(ImFont* font, float size, std::string_view text) {
    if (!font || text.empty()) return 0;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// characters: "é•" has 2 + 3 bytes and counts as 2.
std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void add_drawn(PageRenderState& state, std::string text, ImVec2 min, ImVec2 max) {
    state.drawn.push_back(DrawnPiece{std::move(text), Rect{min.x, min.y, max.x, max.y}});
}

// A target that parses as a place in the book, relative to the current page, becomes a Go request;
// whatever does not parse is passed on as written. A later call in the same frame replaces the
// request.
void go_or_external(PageRenderState& state, const std::string& target) {
    if (auto loc = parse_help_link(state.page, target)) state.nav = HelpNav::go(std::move(*loc));
    else state.nav = HelpNav::external(target);
}

// Draws the pieces in three layers, code background, text, underline, so that the glyphs stay
// above their background. Positions in the pieces are relative to the run's corner, and `at` moves
// them to the screen.
void paint(const LaidText& text, ImVec2 at, ImU32 code_bg) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const LaidPiece& p : text.pieces) {
        const ImVec2 a(at.x + p.x, at.y + p.y);
        if (p.code) dl->AddRectFilled(ImVec2(a.x - 1, a.y), ImVec2(a.x + p.width + 1, a.y + p.height), code_bg, 2.0f);
        if (p.font) dl->AddText(p.font, p.size, a, p.colour, p.text.data(), p.text.data() + p.text.size());
        if (p.underline) {
            const float y = std::floor(a.y + p.height) - 0.5f;
            dl->AddLine(ImVec2(a.x, y), ImVec2(a.x + p.width, y), colours().link_line, 1.0f);
        }
    }
}

// Records one rectangle per piece, not per link: a link wrapped over two lines gives two entries
// with the same target.
void record_links(PageRenderState& state, const LaidText& text, ImVec2 at) {
    for (const LaidPiece& p : text.pieces)
        if (p.link)
            add_drawn(state, text.links[*p.link].target, ImVec2(at.x + p.x, at.y + p.y),
                      ImVec2(at.x + p.x + p.width, at.y + p.y + p.height));
}

// A frame drawn behind what `contents` draws, across the available width.
template <class F>
ImRect framed(const PageRenderState& state, float left, float right, float top, float bottom, ImU32 fill, F&& contents) {
    // The frame's height is known only after its contents are drawn, yet its fill has to lie
    // beneath them. So the contents go to channel 1, the fill follows in channel 0, and the merge
    // puts channel 0 first.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The floor keeps the width handed to `contents` at 1 or more, even where the page leaves no
    // room.
    const float width = std::max(available_width(state), left + right + 1);
    // A splitter local to the call, not the draw list's own channels, lets a frame be drawn inside
    // another, as with code inside a quote.
    ImDrawListSplitter split;
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + left, start.y + top));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - left - right);
    contents(width - left - right);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // The group is the last item only until the next one is submitted, so its rectangle has to be
    // read here, before the Dummy below.
    const float bottom_y = ImGui::GetItemRectMax().y + bottom;
    const ImRect rect(start, ImVec2(start.x + width, bottom_y));
    split.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(rect.Min, rect.Max, fill, 4.0f);
    split.Merge(dl);
    // Goes back to the frame's corner and submits one item of its full size, so that the bottom
    // padding counts and the next block starts below the frame.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, rect.GetHeight()));
    return rect;
}

void draw_list_block(PageRenderState& state, const Block& b) {
    const Colours c = colours();
    ImFont* font = the_fonts().face_font(gui::Face::Regular, kParagraphSize);
    for (std::size_t n = 0; n < b.items.size(); ++n) {
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const std::string marker = list_marker(b, n);
        const float w = measure(font, kParagraphSize, marker);
        const ImVec2 box(row.x + 6, row.y);
        // Aligns markers by their right edge, 4 pixels before the content at row.x + 24. A marker
        // 5 wide starts at row.x + 15, one 12 wide at row.x + 8, and both end at row.x + 20.
        const ImVec2 text_at(box.x + 18 - 4 - w, box.y + 1);
        if (font) ImGui::GetWindowDrawList()->AddText(font, kParagraphSize, text_at, c.text, marker.c_str());
        add_drawn(state, marker, text_at, ImVec2(text_at.x + w, text_at.y + kParagraphSize));
        ImGui::SetCursorScreenPos(ImVec2(box.x + 18, row.y));
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
        // The counter keeps growing through the nested blocks, so widgets with the same label in
        // different items get different identities.
        ImGui::PushID(state.next_id++);
        render_blocks(state, b.items[n]);
        ImGui::PopID();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        // An empty item still takes the marker's height.
        if (ImGui::GetItemRectSize().y < 18.5f) {
            ImGui::SetCursorScreenPos(row);
            ImGui::Dummy(ImVec2(24, 18.5f));
        }
    }
}

void draw_code(PageRenderState& state, const Block& b) {
    const Colours c = colours();
    // Only a block whose language is exactly "filter" gets the second button.
    const bool filter = b.language == "filter";
    ImGui::PushID(state.next_id++);
    framed(state, 8, 8, 8, 8, c.code_bg, [&](float inner) {
        const float column = std::max(inner - (filter ? 210.0f : 70.0f), 120.0f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        ImGui::PushFont(the_fonts().face_font(gui::Face::Mono, 13.5f));
        ImGui::PushTextWrapPos(at.x + column);
        ImGui::TextUnformatted(gui::label(b.text).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        ImGui::EndGroup();
        // The buttons from the right edge.
        const ImGuiStyle& s = ImGui::GetStyle();
        const float copy_w = ImGui::CalcTextSize("Copy").x + s.FramePadding.x * 2;
        const float use_w = ImGui::CalcTextSize("Use in Custom filter").x + s.FramePadding.x * 2;
        float x = at.x + inner - copy_w;
        ImGui::SetCursorScreenPos(ImVec2(x, at.y));
        if (ImGui::SmallButton("Copy")) {
            // Copies the block's own text, not the form gui::label made for drawing. Without a
            // host the toolkit's clipboard is used.
            if (state.host) state.host->set_clipboard(b.text);
            else ImGui::SetClipboardText(b.text.c_str());
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy to the clipboard");
        add_drawn(state, "Copy", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (filter) {
            // The second button is placed leftwards from Copy, by its own width and one item
            // spacing. Both widths are computed from the label and the frame padding because the
            // position is needed before the button exists.
            x -= use_w + s.ItemSpacing.x;
            ImGui::SetCursorScreenPos(ImVec2(x, at.y));
            // Leaves the trimmed pattern as a request; nothing is applied while the page is being
            // drawn.
            if (ImGui::SmallButton("Use in Custom filter")) state.filter_request = std::string(trim_unicode(b.text));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Apply this pattern to the map now");
            add_drawn(state, "Use in Custom filter", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        // The frame holds the taller of the code and the buttons.
        ImGui::SetCursorScreenPos(at);
        // Stretches the group to the inner width. It starts at the top and is 1 high, so it does
        // not push the bottom of the frame down.
        ImGui::Dummy(ImVec2(inner, 1));
    });
    ImGui::PopID();
}

// The nested blocks go through render_blocks and so count towards the depth limit. The bar is
// drawn after framed() has merged its channels, which puts it above the fill; the left padding of
// 12 keeps the text clear of its 3 pixels.
void draw_quote(PageRenderState& state, const Block& b) {
    const Colours c = colours();
    ImGui::PushID(state.next_id++);
    const ImRect r = framed(state, 12, 8, 6, 6, c.faint, [&](float) { render_blocks(state, b.blocks); });
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddRectFilled(r.Min, ImVec2(r.Min.x + 3, r.Max.y), c.link, 1.0f);
}

// Lays out the cells twice: first without wrapping, to learn the width each column would like,
// then wrapped to the widths fit_columns grants. Rows may have fewer cells than the table has
// columns.
void draw_table(PageRenderState& state, const Block& b) {
    const Colours c = colours();
    std::size_t columns = b.header.size();
    // The longest row decides, not the header alone, because `widths` is indexed by the cells of
    // the header and of the body rows. A table without cells draws nothing.
    for (const auto& row : b.rows) columns = std::max(columns, row.size());
    if (columns == 0) return;
    // Columns ask for at least 30. The 16 added to a cell's text is the 8 pixels of padding on
    // either side, which draw_row takes off again before wrapping.
    std::vector<float> widths(columns, 30.0f);
    auto measure_row = [&](const std::vector<Spans>& row, bool strong) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], layout_spans(row[i], kParagraphSize, strong, FLT_MAX).width + 16);
    };
    measure_row(b.header, true);
    for (const auto& row : b.rows) measure_row(row, false);
    widths = fit_columns(std::move(widths), available_width(state));
    float total = 0;
    for (float w : widths) total += w;
    ImGui::PushID(state.next_id++);
    auto draw_row = [&](const std::vector<Spans>& row, bool header, int body_index) {
        std::vector<LaidText> cells;
        float tallest = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // After fitting, a column may be no wider than its padding, so the wrap width is kept
            // at 1 or more.
            cells.push_back(layout_spans(row[i], kParagraphSize, header, std::max(widths[i] - 16, 1.0f)));
            tallest = std::max(tallest, cells.back().height);
        }
        const float height = tallest + 10;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // One invisible button covers the whole row and moves the cursor on; links in it are found
        // by the pointer's position. The height is the tallest cell plus 5 above and 5 below.
        ImGui::InvisibleButton("row", ImVec2(std::max(total, 1.0f), height));
        const bool hovered = ImGui::IsItemHovered();
        const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + total, at.y + height);
        if (header) dl->AddRectFilled(at, end, c.widget);
        else if (body_index % 2 == 1) dl->AddRectFilled(at, end, c.faint);
        dl->AddLine(ImVec2(at.x, end.y - 0.5f), ImVec2(end.x, end.y - 0.5f), c.separator, 1.0f);
        float x = at.x;
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const ImVec2 cell(x + 8, at.y + 5);
            paint(cells[i], cell, c.code_bg);
            record_links(state, cells[i], cell);
            if (hovered) {
                if (auto target = link_under_pointer(cells[i], cell.x, cell.y, mouse.x, mouse.y)) {
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    if (clicked) go_or_external(state, *target);
                }
            }
            x += widths[i];
        }
    };
    // draw_row uses the same label "row" each time, so the header and the body rows need an
    // identity scope of their own to be told apart.
    ImGui::PushID("head");
    draw_row(b.header, true, 0);
    ImGui::PopID();
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
        ImGui::PushID(static_cast<int>(r));
        draw_row(b.rows[r], false, static_cast<int>(r));
        ImGui::PopID();
    }
    ImGui::PopID();
}

// Looks a picture up once per path and keeps the outcome, so later frames neither search the book
// nor decode again. The entry is made before the lookup, hence a missing or undecodable picture is
// remembered as absent. The returned reference stays valid when more entries are added, since an
// unordered_map does not move its elements.
const HelpPicture& picture_entry(PageRenderState& state, const std::string& path) {
    static HelpPicture none;
    if (!state.pictures) return none;
    auto [it, made] = state.pictures->entries.try_emplace(path);
    if (!made) return it->second;
    HelpPicture& e = it->second;
    std::optional<std::string_view> bytes = state.book ? state.book->picture(path) : std::nullopt;
    if (!bytes) return e;
    // Counted before the attempt, so a picture that fails to decode counts too.
    ++state.pictures->decodes;
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, which is why the copy
    // below takes w * h * 4 bytes; `n` receives the file's own channel count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                                            static_cast<int>(bytes->size()), &w, &h, &n, 4);
    if (!pixels || w <= 0 || h <= 0) {
        if (pixels) stbi_image_free(pixels);
        return e;
    }
    gui::IconImage image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    e.present = true;
    e.width = w;
    e.height = h;
    // Without an uploader the texture stays 0 while the size is known, and draw_picture then shows
    // the outline alone.
    if (state.pictures->upload) e.texture = state.pictures->upload("help:" + path, image);
    return e;
}

void draw_picture(PageRenderState& state, const Block& b) {
    const Colours c = colours();
    const std::string path = resolve_help_path(state.page, b.source);
    const HelpPicture& pic = picture_entry(state, path);
    // The alternative text in brackets stands in for an absent picture. It goes through "%s"
    // because it may hold percent signs, which would otherwise be read as a format.
    if (!pic.present) {
        const std::string text = gui::label(fmt::format("[{}]", b.alt));
        ImGui::TextDisabled("%s", text.c_str());
        add_drawn(state, text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        return;
    }
    auto [w, h] = picture_size(pic.width, pic.height, available_width(state));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(state.next_id++);
    // InvisibleButton does not accept a size of zero, hence the minimum of 1 each way. The button
    // reserves the space and gives the hover for the tooltip.
    ImGui::InvisibleButton("picture", ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + w, at.y + h);
    if (pic.texture)
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(pic.texture)), at, end);
    dl->AddRect(at, end, c.separator, 2.0f, 0, 1.0f);
    add_drawn(state, path, at, end);
    if (!b.alt.empty()) {
        if (hovered) ImGui::SetTooltip("%s", gui::label(b.alt).c_str());
        ImGui::PushFont(the_fonts().face_font(gui::Face::Italic, 12.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(gui::label(b.alt).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
}

}  // namespace

// The smaller of the toolkit's content region and the distance to state.right, whose huge default
// leaves the decision to the region. The result can be zero or negative in a narrow place, so
// callers that need a usable width clamp it.
float available_width(const PageRenderState& state) {
    return std::min(ImGui::GetContentRegionAvail().x, state.right - ImGui::GetCursorScreenPos().x);
}

float heading_size(int level) {
    switch (level) {
        case 1: return 25.0f;
        case 2: return 19.5f;
        case 3: return 16.5f;
        default: return 15.0f;
    }
}

std::string list_marker(const Block& list, std::size_t n) {
    if (!list.start) return "\u2022";
    // Counts on from the list's own start: with a start of 3, the item n = 2 is marked "5.".
    return fmt::format("{}.", *list.start + n);
}

std::pair<float, float> picture_size(int width, int height, float available) {
    if (width <= 0 || height <= 0) return {0, 0};
    // Scales both sides by one factor of at most 1: 800 x 400 in a width of 600 gives 0.75 and 600
    // x 300, while 200 x 100 keeps its size. A width below 1 counts as 1.
    const float scale = std::min(1.0f, std::max(available, 1.0f) / static_cast<float>(width));
    return {static_cast<float>(width) * scale, static_cast<float>(height) * scale};
}

// A label cut into runs by the font that draws them: the page's face where
// it has the glyph, else the interface font (which holds the symbols and
// the wide glyphs' stand-ins) where that has it, so a sign in a page looks
// as it does in the rest of the window.
std::vector<std::pair<ImFont*, std::string>> font_runs(const std::string& text, ImFont* face, ImFont* interface) {
    std::vector<std::pair<ImFont*, std::string>> runs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t before = pos;
        ImFont* font = face;
        // ASCII stays with the page's face without a glyph lookup, so plain text is not cut up.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else {
            // decode_utf8 moves `pos` past the character, so `before` to `pos` are the bytes
            // appended to the run below.
            const char32_t c = decode_utf8(text, pos);
            // Characters above U+FFFF are looked up as U+FFFD: U+1F600 goes to the interface font
            // only if that font has the replacement character and the face lacks it.
            const auto glyph = static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD);
            if (face && interface && !face->FindGlyphNoFallback(glyph) && interface->FindGlyphNoFallback(glyph))
                font = interface;
        }
        if (runs.empty() || runs.back().first != font) runs.emplace_back(font, std::string());
        runs.back().second.append(text, before, pos - before);
    }
    return runs;
}

// Breaks spans into pieces, each with one span, one font and one line, by taking a word with its
// following blanks at a time. `x` and `y` are the pen, and `line_first` is the index of the
// current line's first piece. A piece gets its final y only when end_line closes its line, so each
// line that holds pieces has to end through it. A wrap width of FLT_MAX leaves only the line
// breaks in the text.
LaidText layout_spans(const Spans& spans, float size, bool strong, float wrap_width) {
    LaidText out;
    const Colours c = colours();
    const gui::Fonts& fonts = the_fonts();
    float x = 0, y = 0, line_height = 0;
    std::size_t line_first = 0, chars = 0;
    const float gap = 2.0f;
    auto end_line = [&] {
        // A line without pieces still takes the height of the text size, so a blank line keeps its
        // room.
        if (line_height == 0) line_height = size;
        // Smaller pieces (code) sit on the line's bottom.
        for (std::size_t i = line_first; i < out.pieces.size(); ++i)
            out.pieces[i].y = y + (line_height - out.pieces[i].height);
        y += line_height + gap;
        x = 0;
        line_height = 0;
        line_first = out.pieces.size();
    };
    for (const Span& span : spans) {
        const float piece_size = span.code ? size - 1.5f : size;
        // One face per span, in the order code, strong, emphasis: a span that is both strong and
        // emphasised is drawn strong only. For the colour below, being a link comes first.
        const gui::Face face = span.code                    ? gui::Face::Mono
                               : (strong || span.strong)    ? gui::Face::Strong
                               : span.emphasis              ? gui::Face::Italic
                                                            : gui::Face::Regular;
        ImFont* const page_font = fonts.face_font(face, piece_size);
        const ImU32 colour = span.link ? c.link : (strong || span.strong) ? c.strong : c.text;
        std::optional<std::size_t> link;
        if (span.link) {
            link = out.links.size();
            // The range counts characters of the span's source text, over all spans so far, not
            // bytes and not the text as gui::label returns it.
            out.links.push_back(LinkRange{chars, chars + scalar_count(span.text), *span.link});
        }
        chars += scalar_count(span.text);
        const std::string label = gui::label(span.text);
        bool joinable = false;  // the last piece is this span's, on this line
        for (const auto& [run_font, run] : font_runs(label, page_font, fonts.regular)) {
            ImFont* const font = run_font;
            const std::string& text = run;
            joinable = false;  // a piece has one font
            std::size_t pos = 0;
            while (pos < text.size()) {
                if (text[pos] == '\n') {
                    end_line();
                    joinable = false;
                    ++pos;
                    continue;
                }
                // A token is a word and the blanks after it. The word alone is measured for
                // wrapping, so blanks that would cross the edge do not push their word to the next
                // line.
                std::size_t word_end = pos;
                while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\n') ++word_end;
                std::size_t token_end = word_end;
                while (token_end < text.size() && text[token_end] == ' ') ++token_end;
                std::string_view word(text.data() + pos, word_end - pos);
                std::string_view token(text.data() + pos, token_end - pos);
                const float word_w = measure(font, piece_size, word);
                // A word at the start of a line is placed even if it is wider than the line; words
                // are not split. The test on `x` also keeps a narrow width from producing endless
                // empty lines.
                if (x > 0 && !word.empty() && x + word_w > wrap_width) {
                    // A word that carries on the last span's word with no blank
                    // between ("link" then ".") wraps together with it, unless
                    // that word opens the line.
                    LaidPiece* before = pos == 0 && out.pieces.size() > line_first ? &out.pieces.back() : nullptr;
                    if (before && !before->text.empty() && before->text.back() != ' ') {
                        // With "see the link" followed by ".", the cut falls after "the": "see the
                        // " stays, "link" is carried over and "." follows it. Without a blank in
                        // the piece, the whole piece moves, provided it does not open the line.
                        const std::size_t cut = before->text.rfind(' ');
                        if (cut != std::string::npos || before->x > 0) {
                            LaidPiece carried = *before;
                            if (cut == std::string::npos) {
                                out.pieces.pop_back();
                            } else {
                                carried.text = before->text.substr(cut + 1);
                                before->text.resize(cut + 1);
                                before->width = measure(before->font, before->size, before->text);
                            }
                            // The order matters: the old piece is shortened or removed first,
                            // end_line then aligns what remains and sets `line_first`, and only
                            // then is the carried piece added, as the first of the new line. It is
                            // a copy, so it keeps its font, colour and link.
                            end_line();
                            carried.x = 0;
                            carried.width = measure(carried.font, carried.size, carried.text);
                            x = carried.width;
                            line_height = std::max(line_height, size);
                            out.pieces.push_back(std::move(carried));
                            joinable = false;
                        }
                    } else {
                        end_line();
                        joinable = false;
                    }
                }
                // Blanks that would open a wrapped line are left out.
                if (x == 0 && y > 0 && word.empty()) {
                    pos = token_end;
                    continue;
                }
                const float token_w = measure(font, piece_size, token);
                if (joinable) {
                    LaidPiece& p = out.pieces.back();
                    p.text.append(token);
                    // Measures the joined text as a whole, so that the piece's width covers what
                    // is painted as one string.
                    p.width = measure(font, piece_size, p.text);
                } else {
                    out.pieces.push_back(LaidPiece{std::string(token), font, piece_size, colour, x, y, token_w,
                                                   piece_size, span.link.has_value(), span.code, link});
                    joinable = true;
                }
                x += token_w;
                out.width = std::max(out.width, x);
                line_height = std::max(line_height, size);
                pos = token_end;
            }
        }
    }
    if (!out.pieces.empty() || line_height > 0) {
        end_line();
        // end_line adds a gap after the last line as well, and this takes it off: two lines of
        // 14.5 leave y at 33 and give a height of 31.
        out.height = y - gap;
    }
    // Trailing blanks of a line take no room in its width.
    return out;
}

std::optional<std::string> link_under_pointer(const LaidText& text, float ox, float oy, float x, float y) {
    for (const LaidPiece& p : text.pieces) {
        if (!p.link) continue;
        const float px = ox + p.x, py = oy + p.y;
        // The left and top edges belong to a piece, the right and bottom ones do not, so of two
        // pieces that touch only one matches. The gap between two lines of a wrapped link matches
        // nothing.
        if (x >= px && x < px + p.width && y >= py && y < py + p.height) return text.links[*p.link].target;
    }
    return std::nullopt;
}

// The block is a single invisible button, submitted before the text is painted over it. The cursor
// is read first, because the button moves it on to the next block. The returned rectangle is that
// of the text itself, without the minimum size of 1 the button needs.
Rect rich_text_block(PageRenderState& state, const Spans& spans, float size, bool strong) {
    const Colours c = colours();
    const LaidText text = layout_spans(spans, size, strong, std::max(available_width(state), 1.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(state.next_id++);
    ImGui::InvisibleButton("text", ImVec2(std::max(text.width, 1.0f), std::max(text.height, 1.0f)));
    ImGui::PopID();
    if (!text.links.empty() && ImGui::IsItemHovered()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (auto target = link_under_pointer(text, at.x, at.y, mouse.x, mouse.y)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Parses the target with the same call go_or_external uses, so the tooltip and a click
            // agree on whether the link stays in the book. A page the book does not have is shown
            // by its name instead of a title.
            if (auto loc = parse_help_link(state.page, *target)) {
                const HelpPage* p = state.book ? state.book->page(loc->page) : nullptr;
                ImGui::SetTooltip("%s", gui::label(fmt::format("Go to: {}", p ? p->title : loc->page)).c_str());
            } else {
                ImGui::SetTooltip("%s", gui::label(fmt::format("Open in your browser: {}", *target)).c_str());
            }
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) go_or_external(state, *target);
        }
    }
    paint(text, at, c.code_bg);
    record_links(state, text, at);
    return Rect{at.x, at.y, at.x + text.width, at.y + text.height};
}

void render_blocks(PageRenderState& state, std::span<const Block> blocks) {
    // state.depth counts the render_blocks calls open around this one. From a start of 0, depths 0
    // to 24 are drawn and a call at 25 shows an ellipsis instead. It returns before the increment,
    // so the counter stays balanced.
    if (state.depth > kMaxDepth) {
        ImGui::TextDisabled("\u2026");
        return;
    }
    ++state.depth;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (i > 0) {
            float space = 7;
            // Space goes before a block and not before the first, so nested content starts flush
            // with its item or frame. A heading of level 2 gets 14, other headings 10 and the rest
            // 7.
            if (b.kind == BlockKind::Heading) space = b.level == 2 ? 14 : 10;
            ImGui::Dummy(ImVec2(0, space));
        }
        switch (b.kind) {
            case BlockKind::Heading: {
                const Rect r = rich_text_block(state, b.spans, heading_size(b.level), true);
                // Kept in drawing order with the anchor, in screen coordinates, so the position
                // includes the current scroll.
                state.heading_positions.emplace_back(b.anchor, r);
                if (b.level == 2) {
                    const float right = r.min_x + available_width(state);
                    const float y = r.max_y + 3;
                    // The right end is held at the left one when the available width is negative,
                    // so the line does not run backwards. It lies 3 pixels under the heading, and
                    // the Dummy below adds room for it.
                    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min_x, y), ImVec2(std::max(right, r.min_x), y),
                                                        colours().separator, 1.0f);
                    ImGui::Dummy(ImVec2(0, 4));
                }
                break;
            }
            case BlockKind::Paragraph: rich_text_block(state, b.spans, kParagraphSize, false); break;
            case BlockKind::List: draw_list_block(state, b); break;
            case BlockKind::Code: draw_code(state, b); break;
            case BlockKind::Quote: draw_quote(state, b); break;
            case BlockKind::Table: draw_table(state, b); break;
            case BlockKind::Image: draw_picture(state, b); break;
            case BlockKind::Rule: ImGui::Separator(); break;
        }
    }
    --state.depth;
}

}  // namespace quill
