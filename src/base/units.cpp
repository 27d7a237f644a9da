#include "base/units.hpp"

#include <array>

#include <fmt/format.h>

namespace quill {

std::string format_size(std::uint64_t bytes) {
    const bool decimal = active_size_units() == SizeUnits::Decimal;
    const double base = decimal ? 1000.0 : 1024.0;
    const std::array<const char*, 5> units{decimal ? "kB" : "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    if (value < base) return fmt::format("{} B", bytes);
    value /= base;
    std::size_t unit = 0;
    while (value >= base && unit + 1 < units.size()) {
        value /= base;
        ++unit;
    }
    // Rounded from the exact binary value to the nearest tenth, a tie to the
    // even digit, whatever the locale.
    return fmt::format("{:.1f} {}", value, units[unit]);
}

}  // namespace quill
