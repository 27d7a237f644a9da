#pragma once
// The command line and the console report (`--cli`): one scan without a
// window, printed as a plain-text report of the largest entries and the
// extension totals, optionally saved as a snapshot.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan.hpp"

namespace quill {

struct CommandLine {
    bool cli = false;
    std::uint64_t top = 15;
    std::optional<std::string> save_snapshot;
    std::optional<std::string> compare;
    bool all_fs = false;
    bool elevated = false;
    std::optional<std::string> path;
    bool operator==(const CommandLine&) const = default;
};

inline constexpr std::string_view kUsageLine =
    "usage: quillaton [--cli [--top N] [--save-snapshot FILE]] [--compare FILE] [--all-fs] [PATH]\n";

// Reads the arguments (the program's own name first, which is skipped).
// Nothing when -h or --help was met: the run then prints kUsageLine and ends
// with status 0, without reading what follows.
std::optional<CommandLine> parse_command_line(std::span<const std::string> args);

// The scan options of the console report: nothing excluded, automatic
// threads, hidden items included, one file system unless --all-fs.
ScanOptions console_scan_options(const CommandLine& line);

// What the console report prints about one finished scan.
struct ConsoleReport {
    std::string folder;             // the folder text as typed ("." when none)
    std::uint64_t folders = 0;      // from the progress record
    std::uint64_t unreadable = 0;   // from the progress record
    double seconds = 0;             // elapsed
    std::uint64_t top = 15;
};

// The report's text: the header, "Largest entries:" and "By extension:"
// with their rows. Names are shown with control characters escaped.
std::string console_report_text(const ConsoleReport& report, const ScanNode& tree,
                                const std::vector<ExtStat>& extensions);

// The console course: scans `path` (or "."), prints the report on standard
// output and saves the snapshot when asked ("Snapshot saved to {}" on
// standard output, "Couldn't save the snapshot: {}" on the error stream).
// A folder that can't be read (missing, refused, a server not connected)
// is said on the error stream. The exit status: 0, or 1 when the folder
// couldn't be read or the snapshot couldn't be saved.
//
// With ReportEnd::ProcessExits the caller ends the process straight after:
// the scanned tree is then kept (reachable) rather than taken apart, which
// on a large tree is a tenth of a second on one thread for nothing.
enum class ReportEnd : std::uint8_t { Returns, ProcessExits };
int print_console_report(const CommandLine& line, ReportEnd end = ReportEnd::Returns);

}  // namespace quill
