#include "fsys/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

std::string_view trimmed(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out(trimmed(folder));
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string last_component(std::string_view path) {
    path = trimmed(path);
    if (path == "/") return {};
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string count_text(std::size_t n) { return n == 1 ? std::string("1 item") : fmt::format("{} items", n); }

// The entries of a local folder as full paths, in the system's order;
// entries that can't be read are left out.
Result<std::vector<std::string>> list_local(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    std::vector<std::string> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(join(folder, it->path().filename().native()));
    }
    return out;
}

platform::CopyProgress progress_of(TransferControl& control) {
    platform::CopyProgress p;
    p.go_on = [&control] { return pause_gate(control); };
    p.bytes_done = &control.bytes_done;
    p.status = [&control](const std::string& name) { set_status(control, utf8_lossy(name)); };
    return p;
}

std::optional<std::string> copy_item(const std::string& source, const std::string& destination, bool copy,
                                     TransferOutcome& outcome, TransferControl& control) {
    if (copy) {
        auto copied = platform::copy_local_tree(source, destination, progress_of(control));
        if (copied) {
            outcome.undo.push_back(UndoEntry::made(destination));
            outcome.changed.push_back(destination);
            return destination;
        }
        if (copied.error() == Error::stopped()) outcome.stopped = true;
        else outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", path_name_text(source), copied.error().message));
        return std::nullopt;
    }
    auto moved = move_item(source, destination, control);
    if (moved) {
        outcome.undo.push_back(UndoEntry::moved(source, destination));
        outcome.changed.push_back(source);
        outcome.changed.push_back(destination);
        return destination;
    }
    if (moved.error() == Error::stopped()) outcome.stopped = true;
    else outcome.errors.push_back(moved.error().message);
    return std::nullopt;
}

}  // namespace

std::string TransferControl::status() const {
    std::lock_guard guard(status_lock_);
    return status_;
}

void set_status(TransferControl& control, std::string_view text) {
    std::lock_guard guard(control.status_lock_);
    control.status_.assign(text);
}

bool pause_gate(TransferControl& control) {
    while (control.paused.load() && !control.stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !control.stopped.load();
}

Result<ItemFacts> item_facts(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(fmt::format("{} isn't there.", path));
    ItemFacts f;
    f.is_dir = S_ISDIR(st.st_mode);
    f.size = f.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return f;
}

std::string path_name_text(std::string_view path) { return utf8_lossy(last_component(path)); }

std::optional<std::string> parent_folder(std::string_view path) {
    path = trimmed(path);
    if (path == "/" || path.empty()) return std::nullopt;
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return std::string("/");
    return std::string(trimmed(path.substr(0, slash)));
}

bool paths_equal(std::string_view a, std::string_view b) {
    return fs::path(std::string(a)).lexically_normal() / "" == fs::path(std::string(b)).lexically_normal() / "";
}


std::string job_title(const std::vector<UndoEntry>& entries) {
    std::size_t moved = 0, made = 0, recycled = 0;
    bool renames = true;
    for (const UndoEntry& e : entries) {
        switch (e.kind) {
            case UndoEntry::Kind::Moved: {
                ++moved;
                auto a = parent_folder(e.path), b = parent_folder(e.to);
                if (a.has_value() != b.has_value() || (a && !paths_equal(*a, *b))) renames = false;
                break;
            }
            case UndoEntry::Kind::Made: ++made; break;
            case UndoEntry::Kind::Recycled: ++recycled; break;
            default: break;
        }
    }
    if (moved) return renames && moved == entries.size() ? "Rename" : "Move of " + count_text(moved);
    if (made) return entries.size() == 1 ? "New Item" : "Copy of " + count_text(made);
    if (recycled) return "Delete of " + count_text(recycled);
    return "Last Change";
}

std::uint64_t item_size(const std::string& path, TransferControl& control) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    auto entries = list_local(path);
    if (!entries) return 0;
    std::uint64_t sum = 0;
    for (const std::string& e : *entries) {
        if (control.stopped.load()) break;
        sum += item_size(e, control);
    }
    return sum;
}

Result<void> move_item(const std::string& source, const std::string& destination, TransferControl& control) {
    if (is_server_path(source) || is_server_path(destination)) return fail(std::string(kNoServerTransfers));
    if (platform::item_exists(destination)) return fail(fmt::format("There's already something at {}.", destination));
    struct stat a {}, b {};
    const auto parent = parent_folder(destination);
    const bool across = ::lstat(source.c_str(), &a) == 0 && parent && ::stat(parent->c_str(), &b) == 0 && a.st_dev != b.st_dev;
    if (across) control.total_bytes += item_size(source, control);
    return platform::move_local_item(source, destination, progress_of(control));
}

std::optional<std::string> transfer_item(const std::string& source, const std::string& target, bool copy,
                                         const ClashCallback& ask, TransferOutcome& outcome, TransferControl& control) {
    const std::string name = last_component(source);
    const std::string name_text = utf8_lossy(name);
    if (is_server_path(source) || is_server_path(target)) {
        outcome.errors.emplace_back(kNoServerTransfers);
        return std::nullopt;
    }
    if (name.empty()) {
        outcome.errors.push_back(fmt::format("Can't {} a drive.", copy ? "copy" : "move"));
        return std::nullopt;
    }
    if (platform::is_inside_itself({source}, target, true)) {
        outcome.errors.push_back(fmt::format("Can't put {} inside itself.", name_text));
        return std::nullopt;
    }
    std::string destination;
    const auto parent = parent_folder(source);
    if (parent && paths_equal(*parent, target)) {
        if (!copy) return std::nullopt;
        destination = platform::unused_name(target, name, "copy");
    } else {
        destination = join(target, name);
    }
    auto existing = item_facts(destination);
    if (!existing) return copy_item(source, destination, copy, outcome, control);
    auto incoming = item_facts(source);
    if (!incoming) {
        outcome.errors.push_back(fmt::format("{} isn't there any more.", name_text));
        return std::nullopt;
    }
    ClashFacts facts{source, destination, incoming->size, existing->size, incoming->modified, existing->modified,
                     incoming->is_dir, existing->is_dir};
    switch (ask(facts)) {
        case ClashChoice::Replace: {
            auto binned = platform::delete_to_recycle_bin(destination);
            if (!binned) {
                outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name_text, binned.error().message));
                return std::nullopt;
            }
            outcome.undo.push_back(UndoEntry::recycled(destination, *binned));
            outcome.changed.push_back(destination);
            return copy_item(source, destination, copy, outcome, control);
        }
        case ClashChoice::KeepBoth:
            return copy_item(source, platform::unused_name(target, name, ""), copy, outcome, control);
        case ClashChoice::Skip: ++outcome.skipped; return std::nullopt;
        case ClashChoice::Stop: outcome.stopped = true; return std::nullopt;
        case ClashChoice::Merge: break;
    }
    if (!incoming->is_dir || !existing->is_dir) {
        outcome.errors.push_back(fmt::format("{}: only two folders can be merged.", name_text));
        return std::nullopt;
    }
    auto inner = list_local(source);
    if (!inner) {
        outcome.errors.push_back(fmt::format("Couldn't read {}: {}", name_text, inner.error().message));
        return std::nullopt;
    }
    for (const std::string& entry : *inner) {
        if (outcome.stopped) break;
        if (!pause_gate(control)) {
            outcome.stopped = true;
            break;
        }
        transfer_item(entry, destination, copy, ask, outcome, control);
    }
    if (!copy) {
        auto left = list_local(source);
        if (left && left->empty() && ::rmdir(source.c_str()) == 0) {
            outcome.undo.push_back(UndoEntry::removed_empty_folder(source));
            outcome.changed.push_back(source);
        }
    }
    outcome.changed.push_back(destination);
    return destination;
}

TransferOutcome run_transfer(const std::vector<std::string>& items, const std::string& target, bool copy,
                             const ClashCallback& ask, TransferControl& control) {
    TransferOutcome outcome;
    if (control.total_bytes.load() == 0) {
        control.total_items = items.size();
        if (copy) {
            control.measuring = true;
            std::uint64_t sum = 0;
            for (const std::string& item : items) sum += item_size(item, control);
            control.total_bytes = sum;
            control.measuring = false;
        }
    }
    for (const std::string& item : items) {
        if (outcome.stopped) break;
        if (!pause_gate(control)) {
            outcome.stopped = true;
            break;
        }
        if (auto now = transfer_item(item, target, copy, ask, outcome, control)) outcome.done.push_back(std::move(*now));
        ++control.items_done;
    }
    set_status(control, "");
    return outcome;
}

}  // namespace quill
