#pragma once
// The decoders behind decode_picture, one per format, all reading from a
// file's bytes in memory and checking the size from the header first.
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "base/uninit.hpp"
#include "media/picture.hpp"

namespace quill {

std::expected<DecodedImage, DecodeError> decode_picture_bytes(std::string_view bytes, PictureFormat format,
                                                              const DecodeLimits& limits, std::uint32_t fit_edge);

// An OpenEXR picture as the file holds it: red, green, blue and alpha in
// binary16, four a pixel (alpha 1 where the file has none), its line
// blocks decompressed on all cores.
struct HalfImage {
    std::uint32_t width = 0, height = 0;
    bool alpha = false;  // whether the file has an alpha channel
    UninitVector<std::uint16_t> rgba;  // every value written by the decoder
};
// `bytes_per_pixel` (at least the halves' 8) is what the limit on memory
// counts for each pixel, for a caller that makes more of them.
std::expected<HalfImage, DecodeError> decode_exr_halves(std::string_view bytes, const DecodeLimits& limits,
                                                       std::uint64_t bytes_per_pixel = 8);

// A PNG handed on one row at a time, rows from the top, in the layout
// decode_picture_bytes gives; `begin` learns the size first and may decline.
// Interlaced files are declined too (their rows come in passes over the
// whole picture). False when declined.
using PngRowBegin = std::function<bool(std::uint32_t w, std::uint32_t h, int channels, SampleDepth depth)>;
using PngRowOut = std::function<void(std::uint32_t y, const std::uint8_t* row)>;
std::expected<bool, DecodeError> decode_png_rows(std::string_view bytes, const DecodeLimits& limits,
                                                 const PngRowBegin& begin, const PngRowOut& row_out);

// Refuses a size beyond the limits (and tells the limits' reserve the
// decoded size when it fits) before any pixel is allocated.
std::expected<void, DecodeError> check_picture_size(std::uint64_t w, std::uint64_t h, int channels,
                                                    std::uint64_t bytes_per_sample, const DecodeLimits& limits);

}  // namespace quill
