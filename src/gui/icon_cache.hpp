#pragma once
// The icons of file types and folders as the lists draw them: the system's
// icon for each extension (and one for all folders), looked up once on a
// worker thread, made into a texture of the toolkit on the interface thread
// and kept for the rest of the run; a folder or page drawn from shapes
// while the icon is being looked up and wherever the system has none.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/geometry.hpp"
#include "gui/theme.hpp"

struct ImDrawList;

namespace quill::gui {

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Finds the pixels of the icon for a key (see IconCache::key_of); runs on
// the lookup thread.
using IconLookup = std::function<std::optional<IconImage>(bool folder, const std::string& key)>;
// Makes a texture named `name` of the pixels; 0 when it could not.
using IconUpload = std::function<std::uint64_t(const std::string& name, const IconImage& image)>;

// Makes an OpenGL texture with linear filtering (the window's context must be
// current); 0 on failure.
std::uint64_t upload_gl_icon(const std::string& name, const IconImage& image);
// The same for any RGBA pixels (linear filtering, clamped edges, no
// mipmaps), and the texture's release; interface thread only.
std::uint64_t upload_gl_rgba(const std::uint8_t* rgba, int width, int height);
void release_gl_texture(std::uint64_t texture);

class IconCache {
public:
    IconCache() = default;
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;
    ~IconCache();

    // "<dir>" for folders, else the extension with A–Z lowered.
    static std::string key_of(bool folder, std::string_view extension);

    // The texture of the key; nothing while it is looked up or when the
    // system has no icon for it. The first call for a key starts its lookup.
    std::optional<std::uint64_t> texture(bool folder, std::string_view extension);
    // True once the lookup of the key has ended (with or without an icon).
    bool settled(bool folder, std::string_view extension) const;
    // True when every lookup started so far has ended and been polled.
    bool idle() const;

    // Takes finished lookups and makes their textures; interface thread.
    void poll();

    IconLookup lookup;  // none: every key gets the drawn icon
    IconUpload upload;  // none: no textures (no window)
    std::function<void()> ready;  // asked for when a lookup has ended
    std::size_t textures_made = 0;
    std::size_t lookups_started = 0;

private:
    struct Entry {
        bool done = false;
        std::uint64_t texture = 0;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::pair<bool, std::string>> asked;
        std::vector<std::pair<std::string, std::optional<IconImage>>> answered;
        bool worker = false;
        IconLookup lookup;
        std::function<void()> ready;
    };
    void ask(bool folder, const std::string& key);

    std::unordered_map<std::string, Entry> entries_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The drawn icon: a folder (tab, body, a lighter front from 32 points up) or
// a page with a coloured band and, from 32 points up, the extension in
// capitals (at most five letters).
// The capitals the drawn page shows for an extension at this height: none
// below 32 points or without an extension, else at most five characters.
std::string generic_icon_text(float height, std::string_view extension);

void paint_generic_icon(ImDrawList& draw, const Rect& rect, bool folder, std::string_view extension, Rgba band);

// Draws the icon of that kind of item into the rectangle: its texture when
// there is one, else the drawn icon with the band colour.
void icon_texture(IconCache& cache, ImDrawList& draw, const Rect& rect, bool folder, std::string_view extension,
                  Rgba band);

}  // namespace quill::gui
