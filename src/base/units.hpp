#pragma once
// The process-wide size-unit choice: Binary (1024; KB, MB, …) at start,
// written once per frame by the interface, read by every size text.
#include <atomic>
#include <cstdint>
#include <string>

namespace quill {

enum class SizeUnits : std::uint8_t { Binary, Decimal };

namespace detail {
inline std::atomic<SizeUnits> g_size_units{SizeUnits::Binary};
}

inline SizeUnits active_size_units() { return detail::g_size_units.load(std::memory_order_relaxed); }
inline void set_active_size_units(SizeUnits u) { detail::g_size_units.store(u, std::memory_order_relaxed); }
inline std::uint64_t size_unit_base() { return active_size_units() == SizeUnits::Decimal ? 1000 : 1024; }

// "{} B" below one unit, else "{:.1} {}" with KB/kB, MB, GB, TB or PB
// (base 1024 under Binary, 1000 under Decimal). The unit is chosen on the
// unrounded quotient; "PB" is the largest unit.
std::string format_size(std::uint64_t bytes);

}  // namespace quill
