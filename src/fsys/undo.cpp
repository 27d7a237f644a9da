#include "fsys/undo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/path.hpp"
#include "fsys/remote/mod/operations.hpp"

namespace quill {
namespace {

std::string_view bin_name() { return platform::kBinName; }

void left_alone(const ItemLocation& item, UndoResult& out) {
    out.messages.push_back(fmt::format("{} has changed since it was made, so it was left alone.", item.display()));
}

void undo_made(const UndoEntry& e, const ItemLocation& item, UndoResult& out) {
    if (item.is_server()) {
        auto now = remote_stat(item.server());
        if (!now) return;  // gone already
        // Only what is still as it was made goes: a copy someone has
        // changed or replaced since stays where it is.
        if (e.stamp && (now->modified != e.stamp->modified || (!now->is_dir && now->size != e.stamp->size))) {
            left_alone(item, out);
            return;
        }
        if (auto gone = remote_delete(item.server()); !gone) {
            out.messages.push_back(
                fmt::format("Couldn't remove {}: {}", item.display(), remote_error_text(gone.error())));
            out.refused.push_back(e);
        }
        return;  // a deletion on a server can't be taken back: nothing for Redo
    }
    if (!item_facts(item)) return;  // gone already
    // The same here: a copy rewritten or replaced since stays.
    if (e.made_here && platform::item_stamp(e.path) != e.made_here) {
        left_alone(item, out);
        return;
    }
    auto binned = platform::delete_to_recycle_bin(item.text());
    if (!binned) {
        out.messages.push_back(fmt::format("Couldn't remove {}: {}", e.path, binned.error().message));
        out.refused.push_back(e);
        return;
    }
    out.redo.push_back(UndoEntry::recycled(e.path, *binned));
}

void undo_moved(const UndoEntry& e, const ItemLocation& was, UndoResult& out) {
    const ItemLocation now = ItemLocation::parse(e.to);
    if (!item_facts(now)) {
        out.messages.push_back(fmt::format("{} isn't there any more.", now.display()));
        return;
    }
    TransferControl control;
    auto back = move_item(now, was, control);
    if (back) {
        out.redo.push_back(UndoEntry::moved(e.to, e.path));
    } else {
        out.messages.push_back(back.error().message);
        out.refused.push_back(e);
    }
}

void undo_recycled(const UndoEntry& e, UndoResult& out) {
    if (!e.bin) {
        out.messages.push_back(fmt::format("{} couldn't be found in the {}. Put it back from there yourself.",
                                           quill::display(quill::name(e.path)), bin_name()));
        return;
    }
    struct stat st {};
    if (::lstat(e.bin->data_file.c_str(), &st) != 0) {
        out.messages.push_back(fmt::format("{} isn't in the {} any more.", e.path, bin_name()));
        return;
    }
    // The recorded entry is used as it stands: the info file is never read
    // again, so a changed or hostile one can't send the item elsewhere.
    auto restored = platform::restore_from_trash(*e.bin, e.path);
    if (restored) {
        out.redo.push_back(UndoEntry::made(e.path));
    } else {
        out.messages.push_back(restored.error().message);
        out.refused.push_back(e);
    }
}

void undo_removed_folder(const UndoEntry& e, const ItemLocation& item, UndoResult& out) {
    if (item.is_server()) {
        if (!item_facts(item)) {
            if (auto made = ensure_server_folder(item.server()); !made) {
                out.messages.push_back(fmt::format("Couldn't make {} again: {}", item.display(), made.error().text));
                out.refused.push_back(e);
                return;
            }
        }
        // Redo removes it again only while it is as it was made here.
        if (auto now = remote_stat(item.server()))
            out.redo.push_back(UndoEntry::made_on_server(e.path, {now->is_dir ? 0 : now->size, now->modified}));
        else
            out.redo.push_back(UndoEntry::made(e.path));
        return;
    }
    if (!item_facts(item)) {
        std::error_code ec;
        std::filesystem::create_directories(e.path, ec);
        if (ec) {
            out.messages.push_back(fmt::format("Couldn't make {} again: {}", e.path, ec.message()));
            out.refused.push_back(e);
            return;
        }
    }
    out.redo.push_back(UndoEntry::made(e.path));
}

}  // namespace

UndoResult undo_operation(const std::vector<UndoEntry>& entries) {
    UndoResult out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const UndoEntry& e = *it;
        // Each recorded path is read once; the steps below ask the location.
        const ItemLocation item = ItemLocation::parse(e.path);
        switch (e.kind) {
            case UndoEntry::Kind::Made:
                out.changed.push_back(e.path);
                undo_made(e, item, out);
                break;
            case UndoEntry::Kind::Moved:
                out.changed.push_back(e.path);
                out.changed.push_back(e.to);
                undo_moved(e, item, out);
                break;
            case UndoEntry::Kind::Recycled:
                out.changed.push_back(e.path);
                undo_recycled(e, out);
                break;
            case UndoEntry::Kind::RemovedEmptyFolder:
                out.changed.push_back(e.path);
                undo_removed_folder(e, item, out);
                break;
            case UndoEntry::Kind::DeletedOnServer:
                out.changed.push_back(e.path);
                out.messages.push_back(fmt::format(
                    "{} was deleted on the server when it was replaced, and can't be brought back.", quill::display(item.name())));
                break;
        }
    }
    // Walked from the last change to the first: kept in recorded order.
    std::reverse(out.refused.begin(), out.refused.end());
    return out;
}

}  // namespace quill
