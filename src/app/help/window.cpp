/*
 * Draws the help window and the About window with Dear ImGui and keeps the reader's place and
 * history in a HelpState. In a frame, help_window draws the About window first, then the toolbar,
 * the side panel and the page. Clicks on links, tree rows and search hits are gathered in a
 * HelpNav and carried out after the panels, while Back and Forward change the current place
 * directly. Both help_go_to and help_step raise scroll_request, which page_area works off over the
 * next frames, and help_wants_frame keeps frames coming until the result has been shown.
 */
#include "app/help/window.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "help/compiled.hpp"
#include "settings/datafolder.hpp"

namespace quill {
namespace {

constexpr const char* kVersion = "0.2.0";
constexpr const char* kSystem = "linux";
#if defined(__x86_64__)
// Chosen when the program is built, so it names the build and not the machine: a 32-bit x86 build
// says "x86" on a 64-bit processor too.
constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* kArchitecture = "x86";
#else
constexpr const char* kArchitecture = "unknown";
#endif

ImU32 link_colour() {
    const Rgba l = current_palette().hyperlink;
    return IM_COL32(l.r, l.g, l.b, l.a);
}

// A text link of the page frame; true when clicked.
bool text_link(PageRenderState& state, const std::string& text) {
    const std::string shown = gui::label(text);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(link_colour()));
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    // The rectangle is that of the last item drawn, so it must be read before anything else is
    // submitted.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    state.drawn.push_back(DrawnPiece{text, Rect{a.x, a.y, b.x, b.y}});
    // Plain text has no button behaviour in ImGui, so hover, underline and click are worked out by
    // hand here. The click counts on the press, not on the release.
    if (!ImGui::IsItemHovered()) return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 0.5f), ImVec2(b.x, b.y - 0.5f), link_colour());
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

// Falls back to the path itself when the book has no such page, so a link still has a text.
std::string title_of(const HelpBook& book, const std::string& path) {
    const HelpPage* p = book.page(path);
    return p ? p->title : path;
}

// The page's frame: breadcrumb, title, "On this page:", the body, the
// previous and next pages, and the scroll to the place's heading.
void page_frame(PageRenderState& state, const HelpPage& page, bool scroll_request,
                const std::optional<std::string>& anchor) {
    const HelpBook& book = *state.book;
    const float width = std::min(860.0f, ImGui::GetContentRegionAvail().x);
    // The right edge in screen coordinates, not a width: a column starting at x 300 with 1000 free
    // gets 860 and ends at 1160.
    state.right = ImGui::GetCursorScreenPos().x + width;
    ImGui::Dummy(ImVec2(0, 4));
    if (!page.section_title.empty()) {
        ImGui::TextDisabled("%s", gui::label(fmt::format("{}  \u203a  {}", page.section_title, page.title)).c_str());
    }
    // A view into the page's own blocks, so taking the title off below copies nothing and leaves
    // the page unchanged.
    std::span<const Block> body(page.blocks);
    // A leading level 1 heading is drawn on its own so that the outline can stand between the
    // title and the text. A page that starts with anything else has its whole body drawn below the
    // outline.
    if (!body.empty() && body.front().kind == BlockKind::Heading && body.front().level == 1) {
        render_blocks(state, body.first(1));
        body = body.subspan(1);
    }
    const auto outline = page_outline(page);
    if (!outline.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextDisabled("On this page:");
        for (const PageHeading* h : outline) {
            const float w = ImGui::CalcTextSize(gui::label(h->text).c_str()).x;
            ImGui::SameLine();
            // After SameLine the cursor is where the link would start. With the right edge at
            // 1160, a link 90 wide starting at 1100 would end at 1190, so it moves to a new line.
            if (ImGui::GetCursorScreenPos().x + w > state.right) ImGui::NewLine();
            if (text_link(state, h->text)) state.nav = HelpNav::go(HelpLoc{page.path, h->anchor});
        }
    }
    ImGui::Dummy(ImVec2(0, 6));
    render_blocks(state, body);
    ImGui::Dummy(ImVec2(0, 16));
    ImGui::Separator();
    const PageNeighbours n = page_neighbours(book, page.path);
    const float row_x = ImGui::GetCursorScreenPos().x;
    if (n.previous) {
        if (text_link(state, fmt::format("\u25c0 {}", title_of(book, *n.previous))))
            state.nav = HelpNav::go(HelpLoc{*n.previous, std::nullopt});
    }
    if (n.next) {
        const std::string text = fmt::format("{} \u25b6", title_of(book, *n.next));
        const float w = ImGui::CalcTextSize(gui::label(text).c_str()).x;
        if (n.previous) ImGui::SameLine();
        // Right-aligns the link in the column: with a width of 860 and a text of 100 it starts 760
        // from the left. A text wider than the column starts at the left edge instead of before
        // it.
        ImGui::SetCursorScreenPos(ImVec2(std::max(row_x, row_x + width - w), ImGui::GetCursorScreenPos().y));
        if (text_link(state, text)) state.nav = HelpNav::go(HelpLoc{*n.next, std::nullopt});
    }
    ImGui::Dummy(ImVec2(0, 20));
    // Has to come after the body, because the heading positions are gathered while this frame
    // draws it. An anchor that matches no heading leaves the scroll alone, and of equal anchors
    // the first one counts.
    if (scroll_request && anchor) {
        for (const auto& [a, rect] : state.heading_positions) {
            if (a != *anchor) continue;
            // The heading's position is on screen and so already shifted by the present scroll.
            // Scrolled by 100, in a view whose top is at 50, a heading seen at 450 lies at 100 +
            // 450 - 50 = 500 in the content.
            ImGui::SetScrollY(ImGui::GetScrollY() + rect.min_y - ImGui::GetWindowPos().y);
            break;
        }
    }
}

// Records the item drawn last, so it must be called right after the row it describes and before
// any other item.
void note_side_row(HelpState& help, std::string text) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    help.last_side.push_back(DrawnPiece{std::move(text), Rect{a.x, a.y, b.x, b.y}});
}

void search_results(HelpState& help, const HelpBook& book, HelpNav& nav) {
    // The key is the text exactly as typed together with the book's address; a change in either
    // searches again, and other frames reuse the stored hits.
    if (help.cached_query != help.search || help.cached_book != &book) {
        help.cached_query = help.search;
        help.cached_book = &book;
        help.cached_hits = book.search(help.search);
    }
    const std::vector<SearchHit>& hits = help.cached_hits;
    // Wrapped: the side panel may be narrower than "No pages match. …".
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", search_count_text(hits.size()).c_str());
    ImGui::PopTextWrapPos();
    {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        help.last_search_count = DrawnPiece{search_count_text(hits.size()), Rect{a.x, a.y, b.x, b.y}};
    }
    // Limits the rows drawn, not the count above them: with 100 hits the line is made from 100
    // while 40 rows follow.
    const std::size_t shown = std::min<std::size_t>(hits.size(), 40);
    for (std::size_t i = 0; i < shown; ++i) {
        const SearchHit& hit = hits[i];
        const HelpPage* page = book.page(hit.page);
        ImGui::Dummy(ImVec2(0, 4));
        // Hits may carry the same title, and ImGui tells rows apart by label within the ID stack,
        // so the index keeps them distinct.
        ImGui::PushID(static_cast<int>(i));
        // Compares the page alone, so a hit on the current page is marked whichever heading it
        // leads to.
        const bool selected = help.current && help.current->page == hit.page;
        if (ImGui::Selectable(gui::label(page ? page->title : hit.page).c_str(), selected))
            nav = HelpNav::go(HelpLoc{hit.page, hit.anchor});
        note_side_row(help, hit.page);
        ImGui::PopID();
        if (page && !page->section_title.empty()) ImGui::TextDisabled("%s", gui::label(page->section_title).c_str());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(gui::label(hit.excerpt).c_str());
        ImGui::PopTextWrapPos();
    }
}

void page_tree(HelpState& help, const HelpBook& book, HelpNav& nav) {
    // Empty when there is no current place, which then marks no page row.
    const std::string current = help.current ? help.current->page : std::string();
    if (ImGui::Selectable("Help Centre", current == "index.md")) nav = HelpNav::go(HelpLoc{"index.md", std::nullopt});
    note_side_row(help, "index.md");
    ImGui::PushID("help-sec");
    for (std::size_t s = 0; s < book.sections.size(); ++s) {
        const HelpSection& section = book.sections[s];
        const bool holds_current = std::find(section.pages.begin(), section.pages.end(), current) != section.pages.end();
        ImGui::PushID(static_cast<int>(s));
        // Set in every frame, so the section holding the current page stays open even if the
        // reader tries to fold it; the other sections keep the state the reader gave them.
        if (holds_current) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        const bool open = ImGui::TreeNodeEx(gui::label(section.title).c_str(), ImGuiTreeNodeFlags_SpanAvailWidth);
        // The "#" sets section rows apart from page rows, which are recorded by their path.
        note_side_row(help, "#" + section.title);
        if (open) {
            for (const std::string& path : section.pages) {
                // The path serves as the ID because two pages of a section may share a title.
                ImGui::PushID(path.c_str());
                if (ImGui::Selectable(gui::label(title_of(book, path)).c_str(), path == current))
                    nav = HelpNav::go(HelpLoc{path, std::nullopt});
                note_side_row(help, path);
                ImGui::PopID();
            }
            // TreePop belongs to an open node alone; calling it for a folded one would unbalance
            // ImGui's stack.
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

std::optional<std::string> page_area(HelpState& help, gui::Frame& frame, const HelpBook& book, HelpNav& nav) {
    // Cleared before the early returns, so that a frame without a page does not leave the
    // positions of an earlier one behind.
    help.last_headings.clear();
    help.last_drawn.clear();
    if (!help.current) return std::nullopt;
    const HelpPage* page = book.page(help.current->page);
    if (!page) return std::nullopt;
    std::optional<std::string> filter;
    // The path in the ID gives each page a child window of its own, so ImGui keeps a separate
    // scroll position for each and reports a newly shown page as appearing.
    const std::string id = "help-page:" + page->path;
    bool appearing = false;
    if (ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false)) {
        // A page's view knows its height only after its first frame, so a
        // scroll asked for then is asked again in the next.
        appearing = ImGui::IsWindowAppearing();
        // A place without an anchor starts at the top; one with an anchor is handled at the end of
        // page_frame, once the headings have positions.
        if (help.scroll_request && !help.current->anchor) ImGui::SetScrollY(0);
        PageRenderState state;
        state.page = page->path;
        state.book = &book;
        state.pictures = &help.pictures;
        state.host = frame.host;
        page_frame(state, *page, help.scroll_request, help.current->anchor);
        help.last_headings = std::move(state.heading_positions);
        help.last_drawn = std::move(state.drawn);
        const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
        help.last_page_view = Rect{p.x, p.y, p.x + s.x, p.y + s.y};
        if (nav.kind == HelpNav::Kind::None) nav = std::move(state.nav);
        filter = std::move(state.filter_request);
    }
    // ImGui wants EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    // The page's layout may still move in the frame after a scroll (a view
    // knows its height only after its first frame, and parts first drawn
    // there settle), so a scroll asked for is made in two frames, and for
    // as long as the view is appearing.
    help.scroll_frames = help.scroll_request ? help.scroll_frames + 1 : 0;
    help.scroll_request = help.scroll_request && (appearing || help.scroll_frames < 2);
    if (!help.scroll_request) help.scroll_frames = 0;
    return filter;
}

void toolbar(HelpState& help, HelpNav& nav) {
    // The step is made at once, and since the toolbar is drawn before the panels, this same frame
    // already shows the other page. The Help Centre button below goes through nav and shows in the
    // next frame.
    if (tip_button(!help.back.empty(), "\u25c0", "Back (Alt+Left)").clicked) help_step(help, HelpStep::Back);
    ImGui::SameLine();
    if (tip_button(!help.forward.empty(), "\u25b6", "Forward (Alt+Right)").clicked) help_step(help, HelpStep::Forward);
    ImGui::SameLine();
    if (ImGui::Button(gui::label("\U0001F3E0 Help Centre").c_str())) nav = HelpNav::go(HelpLoc{"index.md", std::nullopt});
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // SetKeyboardFocusHere acts on the next widget, so it must stay ahead of the search box with
    // no other widget between. Clearing the flag asks for the focus once instead of holding it
    // there.
    if (help.focus_search) {
        ImGui::SetKeyboardFocusHere();
        help.focus_search = false;
    }
    ImGui::SetNextItemWidth(260);
    ImGui::InputTextWithHint("##help-search", gui::label("\U0001F50D Search help (Ctrl+F)").c_str(), &help.search);
    if (!help.search.empty()) {
        ImGui::SameLine();
        if (tip_button(true, "\u2716", "Clear the search").clicked) help.search.clear();
    }
}

void about_window(HelpState& help, const RendererInfo& info, gui::Frame& frame) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of one half puts the window's middle, not its corner, at the middle of the
    // display. It applies while ImGui has no remembered position for the window.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (ImGui::Begin("About Quillaton", &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        // The window sizes itself to its contents, so the text needs a fixed wrap width; the
        // window's own edge cannot supply one.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::PushFont(gui::fonts().face_font(gui::Face::Strong, 19.5f));
        ImGui::TextUnformatted(fmt::format("Quillaton {}", kVersion).c_str());
        ImGui::PopFont();
        ImGui::TextUnformatted("A disk usage visualiser and file manager for Linux.");
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 2));
        if (ImGui::BeginTable("about", 2, ImGuiTableFlags_SizingFixedFit)) {
            auto row = [](const char* label, const std::string& value, ImFont* font) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextDisabled("%s", label);
                ImGui::TableSetColumnIndex(1);
                // A null font means the current one, and the pop below must follow the same
                // condition to keep the font stack balanced.
                if (font) ImGui::PushFont(font);
                ImGui::TextUnformatted(gui::label(value).c_str());
                if (font) ImGui::PopFont();
            };
            row("Version", kVersion, nullptr);
            row("System", about_system_text(), nullptr);
            row("Drawing", info.renderer, nullptr);
            row("Administrator", info.administrator ? "Yes" : "No", nullptr);
            row("Settings folder", about_settings_folder(storage_folder()), gui::fonts().face_font(gui::Face::Mono, 11.5f));
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 8));
        if (button_with_hover("Copy details", "For a problem report")) {
            if (frame.host) frame.host->set_clipboard(about_details_line(info));
            else ImGui::SetClipboardText(about_details_line(info).c_str());
        }
        ImGui::SameLine();
        // As the About window is drawn before help.open is looked at, the help window appears in
        // this same frame.
        if (ImGui::Button(gui::label("More about Quillaton\u2026").c_str())) help_open_page(help, "about/about.md");
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    // By now drawn_about is already true for this frame, so clearing about_open makes the two
    // differ and help_wants_frame asks for the frame without the window.
    if (!open) help.about_open = false;
}

// Back, Forward and Ctrl+F while the pointer is over the window.
void navigation_keys(HelpState& help, gui::Frame& frame) {
    // The caller must have checked frame.input, which is dereferenced here without a test.
    gui::FrameInput& in = *frame.input;
    const int back_keys = in.consume(gui::Key::Left, gui::Mods{.alt = true});
    const int forward_keys = in.consume(gui::Key::Right, gui::Mods{.alt = true});
    const int find = in.consume(gui::Key::F, gui::kCtrl);
    const auto count = [&](gui::MouseExtra which) {
        return std::count(in.extra_clicks.begin(), in.extra_clicks.end(), which);
    };
    // Several presses within one frame, or a key and a mouse button together, make a single step.
    if (back_keys > 0 || count(gui::MouseExtra::Back) > 0) help_step(help, HelpStep::Back);
    if (forward_keys > 0 || count(gui::MouseExtra::Forward) > 0) help_step(help, HelpStep::Forward);
    // The toolbar has already been drawn, so the search box takes the focus in the next frame.
    if (find > 0) help.focus_search = true;
}

}  // namespace

// Loads the book at the first call and hands out the same one afterwards. The reference stays good
// as long as help.book is not replaced.
const HelpBook& help_book(HelpState& help) {
    if (!help.book) help.book = std::make_shared<const HelpBook>(help.load_book ? help.load_book() : load_help_book());
    return *help.book;
}

void help_open_page(HelpState& help, std::string_view address) {
    help.last_request = std::string(address);
    HelpLoc loc = parse_help_address(address);
    const HelpBook& book = help_book(help);
    // An unknown page loses its anchor as well, since a heading of it would mean nothing on the
    // first page.
    if (book.page(loc.page)) help_go_to(help, std::move(loc));
    else help_go_to(help, HelpLoc{"index.md", std::nullopt});
    help.open = true;
    // With the search empty, the side panel shows the page tree around the opened page instead of
    // old results.
    help.search.clear();
}

void help_go_to(HelpState& help, HelpLoc place) {
    // Going to the place already shown adds no history but still scrolls to it again. A real move
    // clears Forward: with A behind, B current and C ahead, going to D leaves A and B behind and
    // nothing ahead.
    if (help.current && *help.current != place) {
        help.back.push_back(std::move(*help.current));
        help.forward.clear();
    }
    help.current = std::move(place);
    help.scroll_request = true;
}

// Moves one place between the two lists. With Back holding A and B and C current, a step back
// makes B current, leaves A on Back and puts C on Forward. With nothing to step to, it changes
// nothing and asks for no scroll.
void help_step(HelpState& help, HelpStep step) {
    auto& from = step == HelpStep::Back ? help.back : help.forward;
    auto& to = step == HelpStep::Back ? help.forward : help.back;
    if (from.empty()) return;
    HelpLoc place = std::move(from.back());
    from.pop_back();
    if (help.current) to.push_back(std::move(*help.current));
    help.current = std::move(place);
    help.scroll_request = true;
}

std::string about_system_text() { return fmt::format("{} ({})", kSystem, kArchitecture); }

// The settings folder, though shown in the window, is not part of this line.
std::string about_details_line(const RendererInfo& info) {
    return fmt::format("Quillaton {} \u00b7 {} {} \u00b7 drawing: {} \u00b7 administrator: {}", kVersion, kSystem,
                       kArchitecture, info.renderer, info.administrator ? "yes" : "no");
}

std::string about_settings_folder(const std::optional<std::string>& folder) { return folder.value_or("(none)"); }

// The scrolled flag covers the frame after the last scroll: by then scroll_request has been
// dropped, but the new position has not been shown yet.
bool help_wants_frame(const HelpState& help) {
    return help.scroll_request || help.scrolled || help.open != help.drawn_open || help.about_open != help.drawn_about;
}

std::optional<std::string> help_window(HelpState& help, gui::Frame& frame, const RendererInfo& info) {
    help.drawn_about = help.about_open;
    if (help.about_open) about_window(help, info, frame);
    help.hovered = false;
    help.drawn_open = help.open;
    // A scroll made in this frame shows in the next.
    help.scrolled = help.open && help.scroll_request;
    if (!help.open) return std::nullopt;
    const HelpBook& book = help_book(help);
    // The first opening without an address starts here, and as it is set directly, nothing goes on
    // the Back list.
    if (!help.current) help.current = HelpLoc{"index.md", std::nullopt};

    HelpNav nav;
    std::optional<std::string> filter;
    ImGui::SetNextWindowSize(ImVec2(1000, 720), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 360), ImVec2(FLT_MAX, FLT_MAX));
    // ImGui takes the part from "###" on as the window's identity, so this name and the one given
    // to Begin must stay the same.
    keep_next_window_inside("Quillaton Help###help-window");
    if (ImGui::Begin("Quillaton Help###help-window", &help.open, ImGuiWindowFlags_NoCollapse)) {
        toolbar(help, nav);
        ImGui::Separator();
        // The side panel, its divider, then the page.
        const float room = ImGui::GetContentRegionAvail().x;
        // The inner maximum keeps the upper bound from falling below the lower, which std::clamp
        // does not allow. With room for 1000 the panel may be 170 to 800 wide; with room for 300
        // it is held at 170.
        help.nav_width = std::clamp(help.nav_width, 170.0f, std::max(170.0f, room - 200));
        help.last_side.clear();
        if (ImGui::BeginChild("help-nav", ImVec2(help.nav_width, 0), false)) {
            // A search of nothing but blanks counts as empty and shows the tree.
            if (!trim_unicode(help.search).empty()) search_results(help, book, nav);
            else page_tree(help, book, nav);
        }
        ImGui::EndChild();
        ImGui::SameLine(0, 0);
        // ImGui refuses an invisible button of zero size, hence the minimum height of 1.
        ImGui::InvisibleButton("help-nav-divider", ImVec2(6, std::max(ImGui::GetContentRegionAvail().y, 1.0f)));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // The new width is used, and brought back within its limits, in the next frame.
        if (ImGui::IsItemActive()) help.nav_width += ImGui::GetIO().MouseDelta.x;
        ImGui::SameLine(0, 0);
        HelpNav page_nav;
        filter = page_area(help, frame, book, page_nav);
        // A request from the toolbar or the side panel goes before one from the page.
        if (nav.kind == HelpNav::Kind::None) nav = std::move(page_nav);
        help.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    ImGui::End();
    // The frame's request, after the panels.
    if (nav.kind == HelpNav::Kind::External) {
        // Only web and mail addresses leave the program; a file or another
        // scheme would run whatever the desktop has for it.
        if (is_openable_external(nav.address) && frame.host) frame.host->open_url(nav.address);
    } else if (nav.kind == HelpNav::Kind::Go && book.page(nav.place.page)) {
        help_go_to(help, std::move(nav.place));
    }
    if (help.hovered && frame.input) navigation_keys(help, frame);
    return filter;
}

}  // namespace quill
