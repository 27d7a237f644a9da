#pragma once
// Pictures the program cannot decode itself: a frame of a video, the cover
// of a sound, the first page of a PDF. They come from the desktop's
// thumbnail cache when it holds a fresh one, else they are made here (by
// FFmpeg and poppler, never by outside thumbnailer programs) and written
// back to that cache.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quill {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows from the top.
struct RgbaPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ShellPicture {
    RgbaPicture picture;
    bool from_cache = false;  // read from the desktop's thumbnail cache
};

// The picture of a video, sound or PDF that fits size × size; "No
// thumbnail" when there is none, "Couldn't draw the PDF: {}" when a PDF's
// page couldn't be drawn. Worker threads only.
std::expected<ShellPicture, std::string> shell_thumbnail(const std::string& path, std::uint32_t size);

// The first page of a PDF drawn to fit size × size, or "Couldn't draw the
// PDF: {}"; drawn apart from the program, and given up ("it took too
// long") at the deadline.
inline constexpr std::chrono::milliseconds kPdfDeadline{4000};
std::expected<RgbaPicture, std::string> pdf_first_page(const std::string& path, std::uint32_t size,
                                                        std::chrono::milliseconds deadline);

// The cache file the desktop keeps for a file at that size:
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/<md5 of URI>.png
std::string thumbnail_cache_path(const std::string& absolute_path, std::uint32_t size);
// The cache files are named for the path's platform::file_uri.

}  // namespace quill
