#include "fsys/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// A server folder's child in the server's canonical form (a typed port or
// case in the host is normalised, as the listing gives them); a local one
// by text.
std::string child_path(std::string_view folder, std::string_view name) {
    if (auto server = parse_server_path(folder)) return server->to_path(remote_join(server->path, name));
    return quill::join(without_trailing_slash(folder), name);
}

std::string count_text(std::size_t n) { return n == 1 ? std::string("1 item") : fmt::format("{} items", n); }

std::unexpected<Error> remote_failure(const RemoteError& e, const TransferControl& control) {
    if (is_stop(e, control)) return std::unexpected(Error::stopped());
    return fail(remote_error_text(e));
}

// The entries of a folder as full paths, in the listing's order: a local
// one entry by entry (entries that can't be read are left out), a server
// one past the listing cache, one inside an archive from its index.
Result<std::vector<std::string>> list_any(const std::string& folder) {
    if (is_server_path(folder)) {
        auto listed = list_server_folder_now(folder);
        if (!listed) return fail(remote_error_text(listed.error()));
        return std::move(*listed);
    }
    if (auto split = split_archive(folder); split && !split->inner.empty() && archive_item_meta(folder)) {
        auto rows = list_archive_folder(split->archive, split->inner);
        if (!rows) return std::unexpected(rows.error());
        std::vector<std::string> out;
        for (const ArchiveEntry& row : *rows) out.push_back(child_path(folder, row.name));
        return out;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    std::vector<std::string> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(child_path(folder, it->path().filename().native()));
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

bool exists_anywhere(const std::string& path) {
    if (is_server_path(path)) return remote_stat(path).has_value();
    return platform::item_exists(path);
}

// Removes what a failed copy left at its destination (failures ignored).
void remove_partial(const std::string& destination) {
    if (is_server_path(destination)) (void)remote_delete(destination);
    else (void)platform::remove_tree_forced(destination);
}

// What undo compares a server copy against before it deletes it: for a
// file this thread has just sent, the facts its upload checked as it took
// its name; else the server's facts now.
std::optional<UndoEntry::Stamp> stamp_of(const std::string& path) {
    std::optional<RemoteMeta> meta;
    if (auto server = parse_server_path(path)) meta = take_sent_facts(*server, server->path);
    if (!meta) {
        auto now = remote_stat(path);
        if (!now) return std::nullopt;
        meta = *now;
    }
    return UndoEntry::Stamp{meta->is_dir ? 0 : meta->size, meta->modified};
}

// The server side of a copy of a plain local file (links not followed) to
// a server; nothing for anything else.
std::optional<ServerPath> plain_file_to_server(const std::string& source, const std::string& destination) {
    if (is_server_path(source)) return std::nullopt;
    auto to = parse_server_path(destination);
    struct stat own {};
    if (!to || ::lstat(source.c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return std::nullopt;
    return to;
}

// A plain local file copied to a server destination that was just found
// free: its upload goes straight to the part file without looking there
// again.
std::optional<Result<void>> upload_to_free_destination(const std::string& source, const std::string& destination,
                                                       TransferControl& control);

void record_made(const std::string& destination, TransferOutcome& outcome) {
    if (is_server_path(destination)) {
        if (auto stamp = stamp_of(destination)) outcome.undo.push_back(UndoEntry::made_on_server(destination, *stamp));
        else outcome.undo.push_back(UndoEntry::made(destination));
    } else {
        outcome.undo.push_back(UndoEntry::made(destination));
    }
}

// Notes a copy's outcome: what it made, or why it failed (what it left
// at the destination removed).
std::optional<std::string> copied_to(const std::string& source, const std::string& destination, const Result<void>& copied,
                                     TransferOutcome& outcome) {
    if (copied) {
        record_made(destination, outcome);
        outcome.changed.push_back(destination);
        return destination;
    }
    if (!copied.error().message.starts_with(kBusyDestination)) remove_partial(destination);
    if (copied.error() == Error::stopped()) outcome.stopped = true;
    else outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", quill::display(quill::name(source)), copied.error().message));
    return std::nullopt;
}

// Every caller has just found the destination free (a name clash goes
// elsewhere).
std::optional<std::string> copy_item(const std::string& source, const std::string& destination, bool copy,
                                     TransferOutcome& outcome, TransferControl& control) {
    if (copy) {
        auto direct = upload_to_free_destination(source, destination, control);
        return copied_to(source, destination, direct ? std::move(*direct) : copy_local_tree(source, destination, control),
                         outcome);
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

// Replace with a server item at the destination. Nothing on the server is
// deleted before its replacement is complete: a file goes through its part
// file and takes the old one's place at the end; anything else is copied
// or moved to a hidden sibling first and swapped in once it is all there.
std::optional<std::string> replace_on_server(const std::string& source, const std::string& destination, bool copy,
                                             bool both_files, TransferOutcome& outcome, TransferControl& control) {
    const std::string name = quill::display(quill::name(source));
    const auto server = parse_server_path(destination);
    if (copy && both_files) {
        auto copied = copy_local_tree(source, destination, control);
        if (!copied) {
            if (copied.error() == Error::stopped()) outcome.stopped = true;
            else outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", name, copied.error().message));
            return std::nullopt;
        }
        outcome.undo.push_back(UndoEntry::deleted_on_server(destination));
        outcome.changed.push_back(destination);
        record_made(destination, outcome);
        return destination;
    }
    const std::string staged = server->to_path(server_part_path(server->path));
    const std::string old = server->to_path(server_old_path(server->path));
    (void)remote_delete(staged);
    Result<void> arrived = copy ? copy_local_tree(source, staged, control) : move_item(source, staged, control);
    if (!arrived) {
        if (copy) remove_partial(staged);
        if (arrived.error() == Error::stopped()) outcome.stopped = true;
        else if (copy) outcome.errors.push_back(fmt::format("Couldn't copy {}: {}", name, arrived.error().message));
        else outcome.errors.push_back(arrived.error().message);
        return std::nullopt;
    }
    auto undo_arrival = [&] {
        if (copy) (void)remote_delete(staged);
        else (void)move_item(staged, source, control);
    };
    (void)remote_delete(old);
    if (auto aside = remote_rename(destination, old); !aside) {
        undo_arrival();
        outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name, remote_error_text(aside.error())));
        return std::nullopt;
    }
    if (auto swapped = remote_rename(staged, destination); !swapped) {
        (void)remote_rename(old, destination);
        undo_arrival();
        outcome.errors.push_back(fmt::format("Couldn't replace {}: {}", name, remote_error_text(swapped.error())));
        return std::nullopt;
    }
    (void)remote_delete(old);
    outcome.undo.push_back(UndoEntry::deleted_on_server(destination));
    outcome.changed.push_back(destination);
    if (copy) {
        record_made(destination, outcome);
        outcome.changed.push_back(destination);
    } else {
        outcome.undo.push_back(UndoEntry::moved(source, destination));
        outcome.changed.push_back(source);
        outcome.changed.push_back(destination);
    }
    return destination;
}

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

namespace {

Result<void> from_remote(const RemoteResult<void>& done, const TransferControl& control) {
    if (done) return {};
    return remote_failure(done.error(), control);
}

std::optional<Result<void>> upload_to_free_destination(const std::string& source, const std::string& destination,
                                                       TransferControl& control) {
    const auto to = plain_file_to_server(source, destination);
    if (!to) return std::nullopt;
    if (!pause_gate(control)) return Result<void>(std::unexpected(Error::stopped()));
    return from_remote(upload_file(source, *to, to->path, control, nullptr, true), control);
}

RemoteResult<RemoteMeta> stat_on(const ServerPath& server) {
    return with_reconnect<RemoteMeta>(server, [&](RemoteFs& fs) { return fs.stat(server.path); });
}

Result<void> upload_tree(const std::string& source, const ServerPath& server, TransferControl& control,
                         const std::optional<std::string>& root) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    const std::string destination = server.to_path(server.path);
    if (auto split = split_archive(source); split && !split->inner.empty()) {
        auto base = edit_root();
        if (!base) return std::unexpected(base.error());
        const std::string folder = *base + "/x" + unique_number();
        if (::mkdir(folder.c_str(), 0700) != 0) return fail(fmt::format("{}: {}", folder, std::strerror(errno)));
        const std::string copy = folder + "/" + (quill::name(source).empty() ? std::string("file") : std::string(quill::name(source)));
        auto done = copy_out_of_archive(source, copy, control);
        if (done) done = transfer_tree(copy, destination, control);
        (void)platform::remove_tree_forced(folder);
        return done;
    }
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0) return fail(fmt::format("{}: {}", utf8_lossy(source), std::strerror(errno)));
    struct stat target {};
    const bool link = S_ISLNK(own.st_mode);
    const bool leads_to_folder = link && ::stat(source.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    if (S_ISDIR(own.st_mode) || (!root && leads_to_folder)) {
        if (auto made = remote_make_folder(destination); !made) return remote_failure(made.error(), control);
        std::string inside;
        if (root) {
            inside = *root;
        } else {
            auto resolved = real_path(source);
            if (!resolved) return fail(fmt::format("{}: {}", utf8_lossy(source), std::strerror(errno)));
            inside = *resolved;
        }
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) return fail(fmt::format("{}: {}", utf8_lossy(source), ec.message()));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().native();
            ServerPath child = server;
            child.path = remote_join(server.path, name);
            if (auto done = upload_tree(child_path(source, name), child, control, inside); !done) return done;
        }
        if (ec) return fail(fmt::format("{}: {}", utf8_lossy(source), ec.message()));
        return {};
    }
    if (link) {
        const auto resolved = real_path(source);
        bool skip = false;
        if (root) skip = !resolved || !spelled_within(*resolved, *root) || leads_to_folder;
        else skip = resolved && leads_to_folder;
        if (skip) {
            log_connection_event(server, 0,
                                 fmt::format("Skipped {}: a link to something outside the folder being sent, or to a "
                                             "folder",
                                             utf8_lossy(source)));
            return {};
        }
    }
    return from_remote(upload_file(source, server, server.path, control), control);
}

Result<void> download_tree(const ServerPath& server, const std::string& destination, TransferControl& control) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    auto meta = stat_on(server);
    if (!meta) return remote_failure(meta.error(), control);
    if (!meta->is_dir || meta->is_link) return from_remote(download_file(server, server.path, destination, *meta, control), control);
    if (::mkdir(destination.c_str(), 0777) != 0) return fail(fmt::format("{}: {}", utf8_lossy(destination), std::strerror(errno)));
    auto listed = list_server_folder(server, server.path);
    if (!listed) return remote_failure(listed.error(), control);
    for (const RemoteEntry& e : *listed) {
        auto name = local_name_for(e.name);
        if (!name) return fail(name.error().text);
        ServerPath child = server;
        child.path = remote_join(server.path, *name);
        if (auto done = download_tree(child, child_path(destination, *name), control); !done) return done;
    }
    return {};
}

Result<void> server_to_server(const ServerPath& from, const ServerPath& to, TransferControl& control) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    auto meta = stat_on(from);
    if (!meta) return remote_failure(meta.error(), control);
    if (!meta->is_dir || meta->is_link) {
        auto base = edit_root();
        if (!base) return std::unexpected(base.error());
        const std::string name = std::string(quill::name(from.path));
        const std::string copy = fmt::format("{}/{}-{}", *base, unique_number(), name.empty() ? "file" : name);
        auto done = download_file(from, from.path, copy, *meta, control);
        // The copy hands the source's permissions on to the new file.
        if (done && meta->permissions) ::chmod(copy.c_str(), *meta->permissions & 0777);
        if (done) done = upload_temp_copy(control, meta->size, copy, to, to.path);
        ::unlink(copy.c_str());
        return from_remote(done, control);
    }
    if (auto made = remote_make_folder(to.to_path(to.path)); !made) return remote_failure(made.error(), control);
    auto listed = list_server_folder(from, from.path);
    if (!listed) return remote_failure(listed.error(), control);
    for (const RemoteEntry& e : *listed) {
        ServerPath a = from, b = to;
        a.path = remote_join(from.path, e.name);
        b.path = remote_join(to.path, e.name);
        if (auto done = server_to_server(a, b, control); !done) return done;
    }
    return {};
}

}  // namespace

Result<ItemFacts> item_facts(const std::string& path) {
    const ItemLocation item = ItemLocation::parse(path);
    // The engine's facts of an item never look inside an archive: no such
    // path is there on the disk.
    if (item.is_archive()) return fail(fmt::format("{} isn't there.", path));
    return store_for(item).facts(item);
}

Result<void> copy_local_tree(const std::string& source, const std::string& destination, TransferControl& control) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    if (is_server_path(source) || is_server_path(destination))
        return transfer_tree(source, destination, control, std::nullopt);
    if (auto split = split_archive(source); split && !split->inner.empty() && archive_item_meta(source))
        return copy_out_of_archive(source, destination, control);
    return platform::copy_local_tree(source, destination, progress_of(control));
}

Result<void> transfer_tree(const std::string& source, const std::string& destination, TransferControl& control,
                           const std::optional<std::string>& root) {
    if (!pause_gate(control)) return std::unexpected(Error::stopped());
    const auto from = parse_server_path(source);
    const auto to = parse_server_path(destination);
    if (from && to) return server_to_server(*from, *to, control);
    if (to) return upload_tree(source, *to, control, root);
    if (from) return download_tree(*from, destination, control);
    return fail("neither path is on a server");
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
    if (auto server = parse_server_path(path)) {
        auto conn = connection_for(*server);
        if (!conn) return 0;
        auto meta = (*conn)->stat(server->path);
        if (!meta) return 0;
        if (!meta->is_dir || meta->is_link) return meta->size;
        return tree_size(**conn, server->path, *meta, control.stopped);
    }
    if (auto split = split_archive(path); split && !split->inner.empty()) {
        if (auto facts = archive_item_meta(path)) return facts->size;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    auto entries = list_any(path);
    if (!entries) return 0;
    std::uint64_t sum = 0;
    for (const std::string& e : *entries) {
        if (control.stopped.load()) break;
        sum += item_size(e, control);
    }
    return sum;
}

Result<void> move_item(const std::string& source, const std::string& destination, TransferControl& control) {
    const bool remote_source = is_server_path(source), remote_destination = is_server_path(destination);
    if (!remote_source && !remote_destination) {
        if (platform::item_exists(destination)) return fail(fmt::format("There's already something at {}.", destination));
        struct stat a {}, b {};
        const auto parent = parent_folder(destination);
        const bool across =
            ::lstat(source.c_str(), &a) == 0 && parent && ::stat(parent->c_str(), &b) == 0 && a.st_dev != b.st_dev;
        if (across) control.total_bytes += item_size(source, control);
        return platform::move_local_item(source, destination, progress_of(control));
    }
    const std::string name = quill::display(quill::name(source));
    if (item_facts(destination)) return fail(fmt::format("There's already something at {}.", path_display(destination)));
    if (remote_source && remote_destination) {
        auto renamed = remote_rename(source, destination);
        if (renamed) return {};
        if (renamed.error().kind != RemoteErrorKind::CrossDevice)
            return fail(fmt::format("Couldn't move {}: {}", name, remote_error_text(renamed.error())));
    }
    // Between a server and this computer, or between two servers: copy,
    // then remove the original.
    control.total_bytes += item_size(source, control);
    if (auto copied = copy_local_tree(source, destination, control); !copied) {
        if (!copied.error().message.starts_with(kBusyDestination)) remove_partial(destination);
        if (copied.error() == Error::stopped()) return copied;
        return fail(fmt::format("Couldn't move {}: {}", name, copied.error().message));
    }
    if (remote_source) {
        if (auto gone = remote_delete(source); !gone)
            return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, remote_error_text(gone.error())));
    } else if (auto gone = platform::remove_tree_forced(source); !gone) {
        return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, gone.error().message));
    }
    return {};
}

std::optional<std::string> transfer_item(const std::string& source, const std::string& target, bool copy,
                                         const ClashCallback& ask, TransferOutcome& outcome, TransferControl& control) {
    // Each side is read once here; the checks below ask the locations.
    const ItemLocation from = ItemLocation::parse(source);
    const ItemLocation into = ItemLocation::parse(target);
    const std::string name = from.name();
    const std::string name_text = utf8_lossy(name);
    if (name.empty()) {
        outcome.errors.push_back(fmt::format("Can't {} a drive.", copy ? "copy" : "move"));
        return std::nullopt;
    }
    if (is_inside_itself({from}, into)) {
        outcome.errors.push_back(fmt::format("Can't put {} inside itself.", name_text));
        return std::nullopt;
    }
    const auto taken = [](const std::string& path) { return exists_anywhere(path); };
    std::string destination;
    const auto parent = from.parent();
    if (parent && parent->same_place(into)) {
        if (!copy) return std::nullopt;
        destination = platform::unused_name(target, name, "copy", taken);
    } else {
        destination = child_path(target, name);
    }
    // A plain local file for a server looks at its destination as its
    // upload begins; a clash is asked about as below.
    const auto to = copy ? plain_file_to_server(source, destination) : std::nullopt;
    std::optional<FreeUpload> free;
    if (to) free = upload_if_free(source, *to, to->path, control);
    if (free && !free->taken) return copied_to(source, destination, from_remote(free->sent, control), outcome);
    auto existing = free ? facts_from_remote(*free->taken) : item_facts(destination);
    if (!existing) return copy_item(source, destination, copy, outcome, control);
    std::optional<ItemFacts> incoming;
    if (auto split = split_archive(source); split && !split->inner.empty() && archive_item_meta(source))
        incoming = archive_item_meta(source);
    else if (auto facts = item_facts(source))
        incoming = *facts;
    if (!incoming) {
        outcome.errors.push_back(fmt::format("{} isn't there any more.", name_text));
        return std::nullopt;
    }
    ClashFacts facts{source, destination, incoming->size, existing->size, incoming->modified, existing->modified,
                     incoming->is_dir, existing->is_dir};
    switch (ask(facts)) {
        case ClashChoice::Replace: {
            if (is_server_path(destination))
                return replace_on_server(source, destination, copy, !incoming->is_dir && !existing->is_dir, outcome,
                                         control);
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
            return copy_item(source, platform::unused_name(target, name, "", taken), copy, outcome, control);
        case ClashChoice::Skip: ++outcome.skipped; return std::nullopt;
        case ClashChoice::Stop: outcome.stopped = true; return std::nullopt;
        case ClashChoice::Merge: break;
    }
    if (!incoming->is_dir || !existing->is_dir) {
        outcome.errors.push_back(fmt::format("{}: only two folders can be merged.", name_text));
        return std::nullopt;
    }
    auto inner = list_any(source);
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
        auto left = list_any(source);
        bool removed = false;
        if (left && left->empty()) {
            if (is_server_path(source)) removed = remote_remove_folder(source).has_value();
            else removed = ::rmdir(source.c_str()) == 0;
        }
        if (removed) {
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
