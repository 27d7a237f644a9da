#pragma once
// The decoders behind decode_picture, one per format, all reading from a
// file's bytes in memory and checking the size from the header first.
#include <expected>
#include <string_view>

#include "media/picture.hpp"

namespace quill {

std::expected<DecodedImage, DecodeError> decode_picture_bytes(std::string_view bytes, PictureFormat format,
                                                              const DecodeLimits& limits, std::uint32_t fit_edge);

// Refuses a size beyond the limits before any pixel is allocated.
std::expected<void, DecodeError> check_picture_size(std::uint64_t w, std::uint64_t h, int channels,
                                                    std::uint64_t bytes_per_sample, const DecodeLimits& limits);

}  // namespace quill
