#pragma once
// The process's resident memory as Linux reports it, for checks and
// benchmarks that bound what one piece of work holds at its peak.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quill::testing {

// A field of /proc/self/status in kB ("VmRSS" now, "VmHWM" the peak); 0
// when missing.
inline std::uint64_t status_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

// Lowers the peak ("VmHWM") to what is resident now, so that a later peak
// is that of the work done since; false where the system refuses.
inline bool restart_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

}  // namespace quill::testing
