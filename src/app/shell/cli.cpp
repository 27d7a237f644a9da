#include "app/shell/cli.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <variant>

#include "app/shell/format.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/server_lister.hpp"
#include "platform/console.hpp"
#include "saved/files.hpp"
#include "scan/scanjob.hpp"
#include "scan/snapshot.hpp"
#include "settings/store.hpp"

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
    // Nothing shows the tree while it is walked.
    options.live_tree = false;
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
    std::string out = fmt::format("{}: {} in {} {}, {} {} ({:.2f}s, {} unreadable)\n",
                                  escape_control_chars(report.folder), format_size(tree.size), tree.files,
                                  plural(tree.files, "file", "files"), report.folders,
                                  plural(report.folders, "folder", "folders"), report.seconds, report.unreadable);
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
        out += fmt::format("  {:>10}  {:5.1f}%  {:>8} {:<5}  {}\n", format_size(ext.bytes),
                           share_percent(ext.bytes, tree.size), ext.files, plural(ext.files, "file", "files"), label);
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

namespace {

// What the console was asked on the way to a server. Nobody can answer
// here: every question is declined, and what the question was about (a
// server key with its fingerprint, a connection in the clear) is kept to be
// said when the connection fails.
struct DeclinedQuestions {
    std::mutex lock;
    std::optional<std::string> note;
};

void install_declining_handler(const std::shared_ptr<DeclinedQuestions>& declined) {
    auto handler = std::make_shared<PromptHandler>([declined](const RemoteQuestion& question) {
        std::optional<std::string> note;
        if (const auto* key = std::get_if<RemoteQuestion::NewServerKey>(&question.value))
            note = fmt::format("{} isn't a known server here. Its {} key has the fingerprint {}; once you have "
                               "checked it, connect in the window and accept it, or add the key to ~/.ssh/known_hosts.",
                               key->server, key->key_type, key->fingerprint);
        else if (const auto* changed = std::get_if<RemoteQuestion::ChangedServerKey>(&question.value))
            note = fmt::format("The key it showed now: {} {}", changed->key_type, changed->fingerprint);
        else if (const auto* plain = std::get_if<RemoteQuestion::Unencrypted>(&question.value))
            note = fmt::format("To read {} without encryption here, allow it in the server's saved site.", plain->server);
        if (note) {
            std::lock_guard guard(declined->lock);
            declined->note = std::move(note);
        }
        return RemoteAnswer::cancel();
    });
    set_prompt_handler(std::move(handler));
}

// The saved sites' settings, as the window publishes them: a server whose
// saved site allows it connects without encryption without being asked.
// The store is only read.
void publish_saved_site_settings() {
    auto store = SettingsStore::open_default();
    if (!store) return;
    const auto prefs = load_files_prefs(*store, "files");
    if (!prefs) return;
    for (const SavedSite& site : prefs->sites) remember_site_settings(site.url, SiteSettings{site.key, site.allow_insecure});
}

// Why a local folder to scan can't be read, or nothing when it can (a file
// is reported as the scan gives it).
std::optional<std::string> local_read_failure(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fmt::format("{} doesn't exist", path_display(path));
        return fmt::format("Couldn't read {}: {}", path_display(path), std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fmt::format("Couldn't read {}: {}", path_display(path), std::strerror(errno));
    ::close(fd);
    return std::nullopt;
}

}  // namespace

int print_console_report(const CommandLine& line, ReportEnd end) {
    platform::attach_parent_console();
    ConsoleReport report;
    report.folder = line.path.value_or(".");
    report.top = line.top;
    const ScanOptions options = console_scan_options(line);
    ScanProgress progress;
    // A server address is read as the window's path box reads it (https://
    // and davs:// alike, a typed password kept for this run only), and the
    // report names it by its path form, which holds no password.
    const std::optional<std::string> server_path = parse_server_url(report.folder);
    if (server_path) report.folder = *server_path;
    auto root = std::make_shared<LiveNode>(path_display_name(report.folder));
    int status = 0;
    std::optional<std::string> failure;
    std::optional<std::string> question_note;
    const auto started = std::chrono::steady_clock::now();
    // A server address is walked on its server, never read as the local
    // folder its text would name.
    ScanNode tree;
    std::vector<ExtStat> extensions;
    if (auto lister = server_path ? server_tree_lister(*server_path) : nullptr) {
        auto declined = std::make_shared<DeclinedQuestions>();
        install_declining_handler(declined);
        publish_saved_site_settings();
        std::optional<Error> walk_failure;
        tree = scan_remote(*lister, report.folder, progress, &walk_failure);
        set_prompt_handler(nullptr);
        extensions = extension_stats(tree);
        if (walk_failure) {
            failure = fmt::format("Couldn't read {}: {}", path_display(report.folder), walk_failure->message);
            std::lock_guard guard(declined->lock);
            question_note = declined->note;
        }
    } else {
        failure = local_read_failure(report.folder);
        // The local walk counts the extensions as it lists the files.
        tree = scan_folder(report.folder, options, progress, root, &extensions);
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.folders = progress.folders.load();
    report.unreadable = progress.unreadable.load();
    write_all(stdout, console_report_text(report, tree, extensions));
    if (failure) {
        // Said on the error stream: the report above read nothing of it.
        write_all(stderr, fmt::format("{}\n", *failure));
        if (question_note) write_all(stderr, fmt::format("{}\n", *question_note));
        status = 1;
    }

    if (line.save_snapshot) {
        // A folder that wasn't read saves no snapshot: an empty tree would
        // replace a good earlier snapshot of it.
        if (failure) {
            write_all(stderr, fmt::format("\nCouldn't save the snapshot: {} couldn't be read\n",
                                          path_display(report.folder)));
        } else if (auto saved = write_snapshot(*line.save_snapshot, report.folder, tree)) {
            write_all(stdout, fmt::format("\nSnapshot saved to {}\n", escape_control_chars(*line.save_snapshot)));
        } else {
            write_all(stderr, fmt::format("\nCouldn't save the snapshot: {}\n", saved.error().message));
            status = 1;
        }
    }
    if (end == ReportEnd::ProcessExits) {
        // Everything is written; the process ends without taking the tree
        // apart. It stays reachable, so a leak checker has nothing to say.
        static auto* const kept = new std::vector<ScanNode>();
        kept->push_back(std::move(tree));
    }
    return status;
}

}  // namespace quill
