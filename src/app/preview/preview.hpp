#pragma once
// The preview of one item as the pane, Quick Look and the Gallery's large
// view draw it: a picture that zooms and pans over a checkerboard, text in
// a scrolling box, a sound with its play row, or the file's icon with a
// sentence. One PreviewState serves them all, so the zoom, the cached
// previews and the playing sound follow the item whichever shows it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/preview/sound.hpp"
#include "fsys/remote/mod/folder_entry.hpp"
#include "media/preview_cache.hpp"
#include "media/thumbs.hpp"

struct ImDrawList;

namespace quill {

struct Rect;
namespace gui {
class IconCache;
}

struct PreviewZoom {
    std::optional<std::string> view_path;
    int mode = 0;  // 0 fit, 1 zoomed
    float scale = 1;
    float pan_x = 0, pan_y = 0;
};

struct PreviewState {
    std::optional<SoundPlayer> sound;
    PreviewCache cache;
    PreviewZoom zoom;
    std::shared_ptr<Repainter> repaint;  // the window's, set each frame
    std::string shown_label;             // the size label or sentence drawn last
};

// What a preview draws with besides its own state: the thumbnails' texture
// upload, the file-type icons and the analysis's colours by extension.
struct PreviewLook {
    const Thumbs& thumbs;
    gui::IconCache& icons;
    const std::map<std::string, std::uint32_t>& ext_colours;
};

// Draws the item's preview into width × height points at the cursor.
void show_preview(PreviewState& state, const PreviewLook& look, const std::string& path, const FolderEntry& item,
                  float width, float height);

// The checkerboard behind pictures, from the rectangle's top-left corner.
void paint_checkerboard(ImDrawList& draw, const Rect& r, bool dark_theme);

// The scrolling text box of a text preview.
void text_view(float width, float height, const std::string& text, bool truncated);

}  // namespace quill
