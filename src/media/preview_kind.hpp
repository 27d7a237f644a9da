#pragma once
// What kind of preview a file gets, from its name alone, and the start of
// a file read as text for the preview (UTF-8, UTF-16 with or without a
// byte-order mark, or not text at all).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quill {

enum class PreviewKind : std::uint8_t { Video, Sound, Pdf, Image, HdrImage, Text, Other };

PreviewKind preview_kind(std::string_view name);

// The outcomes of reading a file as text.
struct TextPreview {
    std::string text;
    bool truncated = false;
    bool operator==(const TextPreview&) const = default;
};
struct NotTextPreview {
    bool operator==(const NotTextPreview&) const = default;
};
struct MessagePreview {
    std::string text;
    bool operator==(const MessagePreview&) const = default;
};
using TextReading = std::variant<TextPreview, NotTextPreview, MessagePreview>;

// At most 256 KiB of the file; only regular files are read (a FIFO or a
// device gets a message at once, never a stuck read).
TextReading read_text_preview(const std::string& path);

// The bytes as 16-bit units in the given order; unpaired surrogates become
// U+FFFD and an odd last byte is dropped.
std::string decode_utf16(std::string_view bytes, bool little_endian);

// Opens a regular file for reading without blocking on FIFOs; the file
// descriptor, or -errno (-EINVAL for anything that is not a regular file).
int open_regular_file(const std::string& path);

}  // namespace quill
