#pragma once
// The process-wide size-unit choice: Binary (1024; KB, MB, …) at start,
// written once per frame by the interface, read by every size text.
#include <atomic>
#include <cstdint>

namespace quill {

enum class SizeUnits : std::uint8_t { Binary, Decimal };

namespace detail {
inline std::atomic<SizeUnits> g_size_units{SizeUnits::Binary};
}

inline SizeUnits active_size_units() { return detail::g_size_units.load(std::memory_order_relaxed); }
inline void set_active_size_units(SizeUnits u) { detail::g_size_units.store(u, std::memory_order_relaxed); }
inline std::uint64_t size_unit_base() { return active_size_units() == SizeUnits::Decimal ? 1000 : 1024; }

}  // namespace quill
