#pragma once
// A generated tree of any size, shown in place of a scan, so the map and the
// lists can be tried on trees of any shape without a disk of that shape.
// The tree comes from a fixed seed: the same file count always gives the
// same tree, down to every name and size.
#include <cstdint>
#include <optional>
#include <string_view>

#include "scan/scan.hpp"

namespace quill {

// The 64-bit xorshift source of the generated tree.
struct XorShift64 {
    std::uint64_t state = 5;

    // One step; gives the new state.
    std::uint64_t step() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Takes one step and gives a uniform number in [0, 1).
    double uniform() { return static_cast<double>(step() >> 11) * 0x1.0p-53; }
};

// Every generated node carries this modification time.
inline constexpr std::int64_t kSyntheticNewest = 1'700'000'000;

// The most files a generated tree may hold; a request above it is cut to it,
// so a mistyped variable cannot exhaust memory (about 100 bytes a file).
inline constexpr std::uint64_t kSyntheticMaxFiles = 20'000'000;

// The whole generated tree of `n` files from the fixed seed; its root folder
// is named "root".
ScanNode synthetic_tree(std::uint64_t n);

// Reads the developer variable's text: a whole decimal number (digits only,
// an optional leading "+", no blanks, within 64 bits) gives the file count,
// cut to kSyntheticMaxFiles; any other text gives nothing.
std::optional<std::uint64_t> synthetic_file_count(std::string_view text);

// The file count asked for by the environment variable VORNIK_SYNTHETIC, or
// nothing when it is unset or not a number.
std::optional<std::uint64_t> synthetic_request_from_env();

}  // namespace quill
