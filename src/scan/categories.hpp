#pragma once
// File categories and kind texts, decided from a name alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The number of a category is its bit in a category mask (u16; 0 = every category).
enum class FileCategory : std::uint8_t {
    Audio = 0,
    Video = 1,
    Image = 2,
    AiModel = 3,
    Archive = 4,
    Document = 5,
    Source = 6,
    Program = 7,
    DiskImage = 8,
    Other = 9,
};

inline constexpr std::uint16_t category_bit(FileCategory c) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(c));
}

// True when the mask lets the category through (0 lets everything through).
inline constexpr bool category_in_mask(std::uint16_t mask, FileCategory c) {
    return mask == 0 || (mask & category_bit(c)) != 0;
}

FileCategory category_of(std::string_view name);

// The word used in kind texts: "audio", "video", …, "AI model", "disk image", "file".
std::string_view category_word(FileCategory c);

// The label of a category where the user picks kinds: "🎵 Audio", …, "Other".
std::string_view category_label(FileCategory c);

// "Folder", "File", or the upper-cased extension and the category word ("JPG image").
std::string kind_name(std::string_view name, bool is_dir);

enum class MediaKind : std::uint8_t { Video, Audio, Pdf };

// Which preview treats the file as video, sound or PDF; none for anything else.
std::optional<MediaKind> media_kind(std::string_view name);

}  // namespace quill
