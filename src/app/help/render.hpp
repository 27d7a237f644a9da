#pragma once
// Draws the blocks of a help page: headings and paragraphs with their
// styles and links, lists, framed code with Copy and "Use in Custom
// filter", quotes, tables fitted to the width, the book's pictures and
// rules. Clicks leave requests in the frame's render state; the window acts
// on them after the page is drawn.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geometry.hpp"
#include "gui/icon_cache.hpp"
#include "help/book.hpp"

struct ImFont;
struct ImVec2;

namespace quill {
namespace gui {
class Host;
}

// What a click in the help window asks for.
struct HelpNav {
    enum class Kind : std::uint8_t { None, External, Go };
    Kind kind = Kind::None;
    std::string address;  // External: as written in the page
    HelpLoc place;        // Go
    static HelpNav go(HelpLoc place) { return HelpNav{Kind::Go, {}, std::move(place)}; }
    static HelpNav external(std::string address) { return HelpNav{Kind::External, std::move(address), {}}; }
    bool operator==(const HelpNav&) const = default;
};

// A picture of the book once looked up: its texture and pixel size, or
// nothing when the book lacks it or it could not be decoded. Final.
struct HelpPicture {
    bool present = false;
    std::uint64_t texture = 0;
    int width = 0, height = 0;
};

struct TextureCache {
    std::unordered_map<std::string, HelpPicture> entries;
    // Makes a texture of decoded pixels; unset without a window, where
    // pictures keep their size but draw as a frame.
    gui::IconUpload upload;
    std::size_t decodes = 0;  // pictures decoded so far
};

// A piece of the page drawn in a frame, with its rectangle on screen: list
// markers, links, code buttons, stand-ins of missing pictures.
struct DrawnPiece {
    std::string text;
    Rect rect;
};

struct PageRenderState {
    std::vector<std::pair<std::string, Rect>> heading_positions;  // anchor, rectangle
    std::optional<std::string> filter_request;
    HelpNav nav;
    std::string page;  // the base of relative links and pictures
    const HelpBook* book = nullptr;
    TextureCache* pictures = nullptr;
    gui::Host* host = nullptr;  // the clipboard
    std::vector<DrawnPiece> drawn;
    float right = 1e30f;  // the right edge of the page's content on screen
    int depth = 0;   // lists and quotes open around the block being drawn
    int next_id = 0;  // the toolkit identities of this frame's blocks
};

// The characters [first, end) of a laid-out run that link to `target`.
struct LinkRange {
    std::size_t first = 0, end = 0;
    std::string target;
};

struct LaidPiece {
    std::string text;  // as the toolkit draws it
    ImFont* font = nullptr;
    float size = 0;
    std::uint32_t colour = 0;
    float x = 0, y = 0, width = 0, height = 0;  // from the run's corner
    bool underline = false, code = false;
    std::optional<std::size_t> link;  // into LaidText::links
};

struct LaidText {
    std::vector<LaidPiece> pieces;
    std::vector<LinkRange> links;
    float width = 0, height = 0;
};

// The text sizes of headings by level (1 to 4) and of paragraphs.
float heading_size(int level);
inline constexpr float kParagraphSize = 14.5f;

LaidText layout_spans(const Spans& spans, float size, bool strong, float wrap_width);
// The link under the pointer of a run drawn at `origin`, or none.
std::optional<std::string> link_under_pointer(const LaidText& text, float origin_x, float origin_y, float x,
                                              float y);

// The marker of item n (from 0) of a list: "•", or the number and ".".
std::string list_marker(const Block& list, std::size_t n);
// The size a picture is drawn at: never enlarged, narrowed to the width.
std::pair<float, float> picture_size(int width, int height, float available);

// The width from the cursor to the page content's right edge.
float available_width(const PageRenderState& state);

Rect rich_text_block(PageRenderState& state, const Spans& spans, float size, bool strong);
void render_blocks(PageRenderState& state, std::span<const Block> blocks);

}  // namespace quill
