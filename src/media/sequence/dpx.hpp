#pragma once
// The DPX reader: the first image element of a .dpx file held in memory,
// as 32-bit float RGBA. Reads 8-, 10-, 12- and 16-bit samples, filled or
// packed 32-bit words, either byte order, grey, RGB, RGBA and ABGR.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "media/sequence/encoding.hpp"

namespace quill {

enum class DpxOrder : std::uint8_t { Big, Little };

struct DpxImage {
    std::vector<float> pixels;  // width × height × 4, RGBA, rows from the top
    std::string description;    // "RGB, 10-bit log DPX"
    std::uint32_t width = 0, height = 0;
    FrameEncoding encoding = FrameEncoding::Display;
    // read_dpx_frame: where red's 10 bits start in a picture kept as the
    // file's words; 0 when it was made binary16.
    std::uint8_t word_top = 0;
};

// Header values at a file offset in the file's byte order, or "The DPX
// header is cut short." when they do not fit in the bytes.
std::expected<std::uint8_t, std::string> dpx_u8_at(std::span<const std::uint8_t> bytes, std::size_t offset);
std::expected<std::uint16_t, std::string> dpx_u16_at(std::span<const std::uint8_t> bytes, DpxOrder order,
                                                     std::size_t offset);
std::expected<std::uint32_t, std::string> dpx_u32_at(std::span<const std::uint8_t> bytes, DpxOrder order,
                                                     std::size_t offset);

// The bytes one row of `samples` samples takes in the file (every row
// starts on a 32-bit boundary), or 0 when the bit size and packing are
// not ones the reader knows.
std::uint64_t dpx_row_bytes(std::uint64_t samples, unsigned bits, unsigned packing);

// Decodes the samples of one row starting at `position` of the image data
// into `out` (its size is the row's sample count); gives the position of
// the next row.
std::expected<std::size_t, std::string> read_dpx_row(std::span<const std::uint8_t> data, DpxOrder order,
                                                     std::size_t position, unsigned bits, unsigned packing,
                                                     std::span<std::uint32_t> out);

// The whole file's bytes to its picture, or the sentence why not.
std::expected<DpxImage, std::string> read_dpx(std::span<const std::uint8_t> bytes);

// The same, handing over each picture row (RGBA floats, rows in any order
// and from several threads at once) instead of keeping the picture: `begin`
// hears the size once every check passed. The result's pixels stay empty.
using DpxBegin = std::function<void(std::uint32_t width, std::uint32_t height)>;
using DpxRowOut = std::function<void(std::uint32_t picture_row, std::span<const float> rgba)>;
std::expected<DpxImage, std::string> read_dpx_rows(std::span<const std::uint8_t> bytes, const DpxBegin& begin,
                                                   const DpxRowOut& row_out);

// The same at full size straight into a player's frame: `begin` hears the
// size once every check passed, and whether the picture is kept as the
// file's words, and gives the room to fill. A 10-bit RGB file in filled
// words, not mirrored (the scans' own layout), is kept so: one 32-bit word
// a pixel in the machine's byte order, its samples from bit `word_top` of
// the result down, 2 × width × height values of room; any other as binary16
// RGBA, width × height × 4 values, each the float read_dpx gives rounded to
// nearest.
using DpxFrameBegin =
    std::function<std::span<std::uint16_t>(std::uint32_t width, std::uint32_t height, bool words)>;
std::expected<DpxImage, std::string> read_dpx_frame(std::span<const std::uint8_t> bytes, const DpxFrameBegin& begin);

// The same from a file of `file_size` bytes not held in memory: `head` is
// its first bytes (at least kDpxHeadBytes, or all of a smaller file), and
// each thread reads the band of rows it decodes through `read_at` (bytes
// from a file offset: how many it got, fewer only at the file's end), so
// the packed samples cross memory once. The same picture and sentences as
// from the whole file's bytes; a failed read gives the reader's words.
inline constexpr std::size_t kDpxHeadBytes = 2048;
using DpxReadAt = std::function<std::expected<std::size_t, std::string>(std::uint64_t offset,
                                                                        std::span<std::uint8_t> into)>;
std::expected<DpxImage, std::string> read_dpx_frame_at(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                                       const DpxReadAt& read_at, const DpxFrameBegin& begin);

}  // namespace quill
