#include "app/shell/cli.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/shell/format.hpp"
#include "fsys/server_lister.hpp"
#include "platform/console.hpp"
#include "scan/scanjob.hpp"
#include "scan/snapshot.hpp"

namespace quill {
namespace {

// A value of --top: an optional "+" and decimal digits within 64 bits.
std::optional<std::uint64_t> parse_top_value(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<CommandLine> parse_command_line(std::span<const std::string> args) {
    CommandLine line;
    // The value after an option, if there is one; it is consumed either way.
    auto next_value = [&](std::size_t& i) -> std::optional<std::string> {
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return std::nullopt;
        if (arg == "--cli") {
            line.cli = true;
        } else if (arg == "--top") {
            if (auto value = next_value(i))
                if (auto n = parse_top_value(*value)) line.top = *n;
        } else if (arg == "--save-snapshot") {
            line.save_snapshot = next_value(i);
        } else if (arg == "--compare") {
            line.compare = next_value(i);
        } else if (arg == "--all-fs") {
            line.all_fs = true;
        } else if (arg == "--elevated") {
            line.elevated = true;
        } else {
            line.path = arg;
        }
    }
    return line;
}

ScanOptions console_scan_options(const CommandLine& line) {
    ScanOptions options;
    options.one_file_system = !line.all_fs;
    return options;
}

namespace {

double share_percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return 0.0;
    return static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

}  // namespace

std::string console_report_text(const ConsoleReport& report, const ScanNode& tree,
                                const std::vector<ExtStat>& extensions) {
    std::string out = fmt::format("{}: {} in {} files, {} folders ({:.2f}s, {} unreadable)\n",
                                  escape_control_chars(report.folder), format_size(tree.size), tree.files,
                                  report.folders, report.seconds, report.unreadable);
    out += "\nLargest entries:\n";
    std::uint64_t rows = 0;
    for (const ScanNode& child : tree.children) {
        if (rows++ >= report.top) break;
        out += fmt::format("  {:>10}  {:5.1f}%  {}{}\n", format_size(child.size),
                           share_percent(child.size, tree.size), escape_control_chars(child.name),
                           child.is_dir ? "/" : "");
    }
    out += "\nBy extension:\n";
    rows = 0;
    for (const ExtStat& ext : extensions) {
        if (rows++ >= report.top) break;
        std::string label = ext.extension.empty() ? std::string("(none)") : "." + escape_control_chars(ext.extension);
        out += fmt::format("  {:>10}  {:5.1f}%  {:>8} files  {}\n", format_size(ext.bytes),
                           share_percent(ext.bytes, tree.size), ext.files, label);
    }
    return out;
}

namespace {

void write_all(std::FILE* stream, std::string_view text) {
    // A closed or missing stream drops the text.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void print_console_report(const CommandLine& line) {
    platform::attach_parent_console();
    ConsoleReport report;
    report.folder = line.path.value_or(".");
    report.top = line.top;
    const ScanOptions options = console_scan_options(line);
    ScanProgress progress;
    auto root = std::make_shared<LiveNode>(path_display_name(report.folder));
    const auto started = std::chrono::steady_clock::now();
    // A server address is walked on its server, never read as the local
    // folder its text would name.
    ScanNode tree;
    if (auto lister = server_tree_lister(report.folder)) tree = scan_remote(*lister, report.folder, progress);
    else tree = scan_folder(report.folder, options, progress, root);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.folders = progress.folders.load();
    report.unreadable = progress.unreadable.load();
    const std::vector<ExtStat> extensions = extension_stats(tree);
    write_all(stdout, console_report_text(report, tree, extensions));

    if (line.save_snapshot) {
        if (auto saved = write_snapshot(*line.save_snapshot, report.folder, tree))
            write_all(stdout, fmt::format("\nSnapshot saved to {}\n", escape_control_chars(*line.save_snapshot)));
        else
            write_all(stderr, fmt::format("\nCouldn't save the snapshot: {}\n", saved.error().message));
    }
}

}  // namespace quill
