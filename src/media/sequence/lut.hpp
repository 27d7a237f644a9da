#pragma once
// Cube LUT files (1-D and 3-D text tables) and the background job that
// loads one without stalling the window.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"

namespace quill {

struct Lut {
    std::string title;
    std::vector<std::array<float, 3>> entries;  // red varies fastest in a 3-D table
    std::uint64_t size = 0;                     // points along each axis, or rows
    std::array<float, 3> domain_min{0, 0, 0};
    std::array<float, 3> domain_max{1, 1, 1};
    bool is_3d = false;
};

std::expected<Lut, std::string> parse_cube_lut(std::string_view text);

// A row's tokens as three numbers; `lines_before` counts the lines above it.
std::expected<std::array<float, 3>, std::string> parse_three_numbers(std::span<const std::string_view> tokens,
                                                                     std::size_t lines_before);

using LutResult = std::expected<std::shared_ptr<const Lut>, std::string>;

// Reads and parses the file on a thread of its own; the one result arrives
// on the channel (dropped when the receiver is gone).
Receiver<LutResult> start_lut_job(const std::string& path);
void load_lut_job(const std::string& path, const Sender<LutResult>& sender);

}  // namespace quill
