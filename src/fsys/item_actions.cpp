/*
 * Carries out delete, empty, create and rename on a single item, choosing the route by where the
 * item lives. Except for deletion, which goes straight to the item's store, each command tries
 * local_path() first, then turns away whatever isn't on a server, so server() is only reached for
 * server items. New server items get their name by probing the folder, and the path that comes
 * back is the one built from that name. No state is kept between calls.
 */
#include "fsys/item_actions.hpp"

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/transfer.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

std::unexpected<Error> only_read() { return fail(std::string(kInsideArchive)); }

// Whether something is at the server item; a failure to ask counts as taken,
// so that no name is chosen blind.
bool taken_on_server(const ServerPath& folder, const std::string& path) {
    ServerPath item = folder;
    item.path = path;
    auto meta = remote_stat(item);
    // Only a NotFound error frees the name; a successful stat and a lost connection both give
    // true.
    return meta || meta.error().kind != RemoteErrorKind::NotFound;
}

// The first free name for `name` in a server folder, as its path there.
std::string unused_on_server(const ServerPath& folder, const std::string& name) {
    return platform::unused_name(folder.path, name, "",
                                 [&](const std::string& path) { return taken_on_server(folder, path); });
}

// `path` is the full path on the server, not a bare name; everything else in the address is kept
// from `folder`.
ItemLocation on_server_at(const ServerPath& folder, std::string path) {
    ServerPath item = folder;
    item.path = std::move(path);
    return ItemLocation::on_server(std::move(item));
}

}  // namespace

// No check of the item's kind here: a refusal has to come from the store picked for it.
Result<void> delete_for_good(const ItemLocation& item) { return store_for(item).remove(item); }

Result<void> empty_folder(const ItemLocation& folder) {
    if (const std::string* local = folder.local_path()) return platform::empty_folder(*local);
    if (!folder.is_server()) return only_read();
    ItemStore& store = store_for(folder);
    auto listed = store.list(folder);
    if (!listed) return std::unexpected(listed.error());
    // Stops at the first item that can't be removed; those before it stay deleted. An empty folder
    // succeeds without a removal.
    for (const ListedItem& item : *listed)
        if (auto gone = store.remove(item.location); !gone) return gone;
    return {};
}

Result<std::string> make_new_folder(const ItemLocation& folder) {
    if (const std::string* local = folder.local_path()) return platform::make_new_folder(*local);
    if (!folder.is_server()) return fail(fmt::format("Couldn't make a folder: {}", kInsideArchive));
    const ServerPath& server = folder.server();
    // Another client can take the name between the probe and the creation, so AlreadyExists leads
    // to a new probe and another try.
    for (int attempt = 0;; ++attempt) {
        const ItemLocation made = on_server_at(server, unused_on_server(server, "New folder"));
        auto done = remote_make_folder(made.server());
        if (done) return made.text();
        // Attempts 0 to 99 may retry and attempt 100 gives up, so at most 101 tries; any other
        // error ends the loop at once.
        if (done.error().kind != RemoteErrorKind::AlreadyExists || attempt >= 100)
            return fail(fmt::format("Couldn't make a folder: {}", remote_error_text(done.error())));
    }
}

Result<std::string> make_new_file(const ItemLocation& folder, const std::string& name, const std::string& contents) {
    if (const std::string* local = folder.local_path()) return platform::make_new_file(*local, name, contents);
    // For messages only: the server gets the name's own bytes.
    const std::string shown = utf8_lossy(name);
    if (!folder.is_server()) return fail(fmt::format("Couldn't make {}: {}", shown, kInsideArchive));
    const ServerPath& server = folder.server();
    const ItemLocation made = on_server_at(server, unused_on_server(server, name));
    if (auto written = store_for(made).write(made, contents); !written)
        return fail(fmt::format("Couldn't make {}: {}", shown, written.error().message));
    return made.text();
}

Result<std::string> make_from_template(const ItemLocation& folder, const std::string& template_path,
                                       const std::string& name) {
    if (const std::string* local = folder.local_path()) return platform::make_from_template(*local, template_path, name);
    const std::string shown = utf8_lossy(name);
    if (!folder.is_server()) return fail(fmt::format("Couldn't make {}: {}", shown, kInsideArchive));
    const ServerPath& server = folder.server();
    const ItemLocation made = on_server_at(server, unused_on_server(server, name));
    TransferControl control;
    if (auto copied = copy_local_tree(ItemLocation::local(template_path), made, control); !copied)
        return fail(fmt::format("Couldn't make {}: {}", shown, copied.error().message));
    return made.text();
}

Result<std::string> rename_item(const ItemLocation& item, const std::string& new_name) {
    if (const std::string* local = item.local_path()) return platform::check_new_name(*local, new_name);
    if (!item.is_server()) return only_read();
    // From here on the checked name is used, not `new_name`.
    auto name = platform::checked_new_name(new_name);
    if (!name) return std::unexpected(name.error());
    const auto folder = item.parent();
    if (!folder) return fail("Can't rename a drive.");
    const ItemLocation target = folder->child(*name);
    // Asked first, so a taken name never reaches remote_rename. Renaming "a.txt" to "a.txt" finds
    // the item itself and is refused too.
    if (taken_on_server(target.server(), target.server().path))
        return fail(fmt::format("There's already something called {} here.", utf8_lossy(*name)));
    // The server's error text is wrapped in an Error so that the platform's rename wording applies
    // to it.
    if (auto renamed = remote_rename(item.server(), target.server()); !renamed)
        return fail(platform::rename_error_text(Error(remote_error_text(renamed.error()))));
    return target.text();
}

}  // namespace quill
