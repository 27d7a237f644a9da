// The Sequences tab: numbered frame sequences of the full tree found on a
// worker, listed largest first with their range, gaps and size; a click
// filters the map to one sequence and reveals its folder.
#include <imgui.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "app/analysis/custom.hpp"
#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// Two lines of text share a row, centred 12 and 32 points below its top in paint_sequence_rows;
// the height and those offsets have to change together.
constexpr float kRowHeight = 44.0f;

// The text with the Custom filter's special characters escaped. White space
// at the start is escaped (terms are trimmed); at the end, where an escape
// can't follow, it becomes "?".
std::string escape_pattern_text(std::string_view text, bool at_start, bool at_end) {
    // The first pass only finds where the trailing white space begins, the second writes the
    // result. For "a  " the tail moves to 3 after the "a", then to 1 at the first space, and the
    // second space leaves it there. A text without trailing white space ends with the tail at its
    // size, so no character counts as trailing.
    std::string out;
    // Where the trailing white space starts.
    std::size_t tail = text.size();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t from = pos;
        const char32_t c = decode_utf8(text, pos);
        // Forces progress when the decoder consumed nothing; without it the loop would never end.
        // The second pass needs the same step.
        if (pos == from) ++pos;
        if (!is_unicode_space(c)) tail = text.size();
        else if (tail == text.size()) tail = from;
    }
    // Stays true only until the first character that isn't white space, so spaces inside the text
    // are copied as they are.
    bool leading = at_start;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t from = pos;
        const char32_t c = decode_utf8(text, pos);
        if (pos == from) ++pos;
        const std::string_view piece = text.substr(from, pos - from);
        const bool space = is_unicode_space(c);
        // One "?" is written for each decoded character, not for each byte: ".exr " becomes
        // ".exr?". While `leading` still holds, white space is escaped below instead.
        if (at_end && from >= tail && !leading) {
            out += '?';
            continue;
        }
        // "!" is escaped only as the first character of the whole pattern; out.empty() is what
        // recognises that place. So "!a!" at the start becomes "\!a!".
        if (c == '#' || c == '*' || c == ',' || c == '?' || c == '[' || c == '\\' || c == '{' ||
            (c == '!' && out.empty() && at_start) || (space && leading))
            out += '\\';
        // The original bytes are copied rather than the decoded character, so the name's encoding
        // stays as it was.
        out.append(piece);
        if (!space) leading = false;
    }
    return out;
}

// Draws rows `first` up to but not including `end`, cut to the size of the list. `names` must run
// parallel to `rows`, as sequence_row_names makes it. A click is only noted in `clicked`;
// sequences_tab acts on it after the list is drawn.
void paint_sequence_rows(AnalysisEnv& app, std::span<const Sequence> rows, std::span<const std::string> names,
                         std::size_t first, std::size_t end, std::optional<std::size_t>& clicked) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const bool stripes = app.effective_settings().stripes;
    const Palette& pal = current_palette();
    for (std::size_t i = first; i < end && i < rows.size(); ++i) {
        const Sequence& q = rows[i];
        const RowStrip s = row_strip(i, kRowHeight);
        if (s.hovered) {
            ImGui::BeginTooltip();
            const auto lines = sequence_card_lines(app, q);
            for (std::size_t k = 0; k < lines.size(); ++k) {
                // The last card line is drawn dimmed because sequence_card_lines puts its click
                // hint there; a line added after that hint would take over the dimming.
                if (k + 1 == lines.size()) ImGui::TextDisabled("%s", gui::label(lines[k]).c_str());
                else ImGui::TextUnformatted(gui::label(lines[k]).c_str());
            }
            ImGui::EndTooltip();
        }
        if (s.clicked) clicked = i;
        const Rect& r = s.rect;
        row_fill(draw, r, false, s.hovered, stripes && i % 2 == 1);
        // The name is cut 80 points before the right edge to leave room for the size drawn on the
        // same line.
        row_text(draw, r.min_x + 4, r.min_y + 12, names[i], normal_text_colour(), r.max_x - 80);
        // The average is a whole-number division, and the max with 1 keeps a count of zero from
        // dividing by zero.
        std::string details = fmt::format("{} \u00b7 {} \u00b7 avg {}", count_text(q.count, "frame", "frames"),
                                          sequence_range_text(q), format_size(q.total_size / std::max<std::uint64_t>(q.count, 1)));
        if (q.missing != 0) details += fmt::format(" \u00b7 {} missing", group_thousands(q.missing));
        row_text(draw, r.min_x + 4, r.min_y + 32, details, pal.weak_text, r.max_x - 4);
        row_text_right(draw, r.max_x - 4, r.min_y + 12, format_size(q.total_size), normal_text_colour());
    }
}

}  // namespace

// Gaps are joined with commas, a gap of one frame as a single number and a longer one as a range
// with both ends included. The frames listed are counted along the way, so that a closing ellipsis
// can show that q.missing holds more than the gaps name.
std::string sequence_missing_text(const Sequence& q) {
    std::string out;
    std::uint64_t listed = 0;
    for (const auto& [a, b] : q.gaps) {
        if (!out.empty()) out += ", ";
        out += a == b ? fmt::format("{}", a) : fmt::format("{}\u2013{}", a, b);
        // Frames of the gap on the sequence's step.
        const std::uint64_t step = std::max<std::uint64_t>(q.step, 1);
        // With step 2, a gap from 1004 to 1010 stands for 1004, 1006, 1008 and 1010: (1010 - 1004)
        // / 2 + 1 = 4. The step was raised to at least 1 to allow the division.
        listed += b >= a ? (b - a) / step + 1 : 0;
    }
    if (q.missing > listed) out += out.empty() ? "\u2026" : ", \u2026";
    return out;
}

// Only the prefix and suffix are escaped; the frame part must stay bare to act as a wildcard.
// Prefix "render.", suffix ".exr" and a fixed width of 4 give "render.####.exr", and without a
// fixed width "render.{frame}.exr".
std::string sequence_pattern(const Sequence& q) {
    const std::string frame = q.fixed_width ? std::string(q.width, '#') : std::string("{frame}");
    return escape_pattern_text(q.prefix, true, false) + frame + escape_pattern_text(q.suffix, false, true);
}

// Each number in `path` is an index among the children of the node reached so far. An index out of
// range, or a missing tree, ends the walk, and the path built up to there is returned.
std::string full_tree_path(const AnalysisEnv& app, std::span<const std::uint32_t> path) {
    std::string out = app.analysis.current.root_path;
    const ScanNode* node = app.analysis.current.tree.get();
    for (std::uint32_t i : path) {
        if (!node || i >= node->children.size()) break;
        node = &node->children[i];
        // A root such as "/" already ends in a slash, so its child "a" gives "/a" and not "//a".
        if (out.empty() || out.back() != '/') out += '/';
        out += node->name;
    }
    return out;
}

std::vector<std::string> sequence_card_lines(const AnalysisEnv& app, const Sequence& q) {
    std::vector<std::string> lines;
    lines.push_back(path_lossy_string(full_tree_path(app, q.folder)));
    const auto dot = q.suffix.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : q.suffix.substr(dot + 1);
    lines.push_back(fmt::format(".{} \u00b7 {}", path_lossy_string(ext),
                                q.fixed_width ? fmt::format("{} digits", q.width) : std::string("not padded")));
    if (q.missing != 0) lines.push_back("Missing: " + sequence_missing_text(q));
    lines.push_back("Click to filter the map to this sequence");
    return lines;
}

// Walks the same indices as full_tree_path but leaves the root's path out. An empty path means the
// root itself, which is then shown by its own name.
std::string folder_below_root(const AnalysisEnv& app, std::span<const std::uint32_t> path) {
    const ScanNode* node = app.analysis.current.tree.get();
    std::string out;
    for (std::uint32_t i : path) {
        if (!node || i >= node->children.size()) break;
        node = &node->children[i];
        if (!out.empty()) out += '/';
        out += node->name;
    }
    if (out.empty()) out = std::string(name(app.analysis.current.root_path));
    return path_lossy_string(out);
}

// Names used by more than one row get their folder appended so the rows can be told apart. The
// whole list is needed for this, not just the rows on screen.
std::vector<std::string> sequence_row_names(const AnalysisEnv& app, std::span<const Sequence> rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    // The keys are views into the strings in `names`, so no name may change while the map is in
    // use. That is why `shared` is filled completely before the last loop appends the folders.
    std::unordered_map<std::string_view, unsigned> uses;
    for (const Sequence& q : rows) names.push_back(path_lossy_string(sequence_display_name(q)));
    for (const std::string& n : names) ++uses[n];
    std::vector<bool> shared(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) shared[i] = uses[names[i]] > 1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (shared[i]) names[i] += " \u2014 " + folder_below_root(app, rows[i].folder);
    return names;
}

// Starts a search of the current tree, replacing one under way: the old worker is told to stop
// before its handle is dropped. Earlier results go at once, so the tab shows its explanation until
// poll_sequences delivers new ones. Without a tree nothing changes.
void start_sequences(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    if (!page.current.tree) return;
    if (page.side.min_frames == 0) page.side.min_frames = 3;
    if (page.sequence_search) {
        page.sequence_search->stop->store(true);
        page.sequence_search.reset();
    }
    page.side.sequences.reset();
    page.sequence_search = start_sequence_search(page.current.tree, page.side.min_frames);
}

// The pattern alone could match equal names elsewhere, so the filter is also given the sequence's
// folder.
void open_sequence(AnalysisEnv& app, const Sequence& q) {
    set_custom_filter_in(app.analysis.custom, sequence_pattern(q), q.folder, folder_below_root(app, q.folder));
    reveal_node(app, q.folder);
}

void sequences_tab(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    SidePanelState& side = page.side;
    if (side.min_frames == 0) side.min_frames = 3;
    // Taken before the button so that it holds for the whole frame. While it is true the button is
    // disabled and can't replace the search that Cancel uses below; a search started in this frame
    // shows its spinner from the next.
    const bool running = page.sequence_search.has_value();
    ImGui::BeginDisabled(running);
    if (ImGui::Button("Find sequences")) start_sequences(app);
    ImGui::EndDisabled();
    ImGui::SameLine();
    row_label("at least");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    const std::uint64_t lo = 2, hi = 1000;
    ImGui::DragScalar("##min-frames", ImGuiDataType_U64, &side.min_frames, 1.0f, &lo, &hi, "%llu",
                      ImGuiSliderFlags_AlwaysClamp);
    // The drag control limits what is entered through it; this also brings a value set elsewhere
    // into 2 to 1000, so a stored 1 becomes 2.
    side.min_frames = std::clamp<std::uint64_t>(side.min_frames, lo, hi);
    ImGui::SameLine();
    ImGui::TextUnformatted("frames");
    if (running) {
        ImGui::SameLine();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetTextLineHeight();
        ImGui::Dummy(ImVec2(h, h));
        draw_spinner(*ImGui::GetWindowDrawList(), p.x + h * 0.5f, p.y + h * 0.5f, h * 0.8f,
                     ImGui::GetColorU32(ImGuiCol_Text));
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            page.sequence_search->stop->store(true);
            page.sequence_search.reset();
        }
    }
    // No value means no finished search; an empty list means a search that found nothing, which
    // gets its own line below.
    if (!side.sequences) {
        wrapped_line("Groups numbered files such as render.1001.exr, render.1002.exr \u2026 into one entry, with frame "
                     "range, missing frames and total size. Click one to filter the map to it.",
                     6);
        return;
    }
    std::uint64_t total = 0;
    for (const Sequence& q : *side.sequences) total += q.total_size;
    text_line(fmt::format("{} \u00b7 {}", count_text(side.sequences->size(), "sequence", "sequences"), format_size(total)));
    if (side.sequences->empty()) text_line("No numbered sequences found.");
    std::optional<std::size_t> clicked;
    const std::vector<Sequence>& rows = *side.sequences;
    const std::vector<std::string> names = sequence_row_names(app, rows);
    row_list("sequences", kRowHeight, rows.size(), [&](std::size_t first, std::size_t end) {
        paint_sequence_rows(app, rows, names, first, end, clicked);
    });
    if (clicked && *clicked < rows.size()) {
        // `rows` refers to the list kept in the panel's state, so the sequence is copied and stays
        // valid whatever opening it does to that state.
        const Sequence q = rows[*clicked];
        open_sequence(app, q);
    }
}

}  // namespace quill
