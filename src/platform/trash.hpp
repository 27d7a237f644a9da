#pragma once
// The desktop's Trash, written and read by our own code so that an item
// sent there can be put back exactly where it was.
//
// Where an item goes: the home trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) when the item lies on the same file system; else the
// trash at the top folder of the item's mount, "$topdir/.Trash/$uid" when
// .Trash is a real folder (not a link) with the sticky bit, else
// "$topdir/.Trash-$uid" (made 0700; passed over when it is a link or belongs
// to someone else). Each trash holds info/NAME.trashinfo, written first and
// made new (never over another), and files/NAME, the item itself, renamed
// there: an item is never copied across file systems to reach a trash.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

// What the program calls the place deleted items wait in.
inline constexpr std::string_view kBinName = "Trash";

// Where an item lies in the Trash: its data (files/NAME) and the info file
// that describes it (info/NAME.trashinfo).
struct BinEntry {
    std::string data_file;
    std::string info_file;
    bool operator==(const BinEntry&) const = default;
};

// One trash folder (holding files/ and info/) and the folder its info files'
// relative Path= values start from: empty for the home trash, whose paths
// are absolute.
struct TrashFolder {
    std::string root;
    std::string topdir;
    bool operator==(const TrashFolder&) const = default;
};

// The item's path made absolute with its folder resolved (the item itself, a
// link perhaps, is not followed): the form Path= records and the lookup
// compares, byte for byte.
std::string trash_item_path(const std::string& path);

// The trash folders an item at `path` may go to, in the order they are
// tried; those that exist or can be made and pass the checks above.
std::vector<TrashFolder> trash_folders_for(const std::string& path);

// Moves the item to the Trash and gives where it now lies. A failure is one
// sentence, "Couldn't move it to the Trash: {}", and the item stays.
Result<BinEntry> move_to_trash(const std::string& path);

// The file action of the delete command: as move_to_trash, the entry always
// known (the lookup after the move is not needed here).
Result<std::optional<BinEntry>> delete_to_recycle_bin(const std::string& path);

// Puts a trashed item back at `path` (its folders made as needed) and removes
// its info file. Never replaces anything: a taken path gives "There's already
// something at {}.", an entry whose data has gone "{} isn't in the Trash any
// more.".
Result<void> restore_from_trash(const BinEntry& entry, const std::string& path);

// An info file's Path= holds the path as base/text's percent_encode writes
// it ("/" kept) and is read back with percent_decode_strict.

// What an info file says: the item's path as written (relative to the
// trash's topdir when it does not start with "/") and the deletion time.
struct TrashInfo {
    std::string path;
    std::chrono::system_clock::time_point deleted;
};
// Reads an info file's text: "[Trash Info]" first, then Path= and a local
// DeletionDate=YYYY-MM-DDThh:mm:ss; nothing when it isn't that.
std::optional<TrashInfo> parse_trashinfo(std::string_view text);

// The newest entry in the trash folders of `path` whose info file records
// exactly `path` (bytes compared, after trash_item_path) and was written at
// or after `since`. Never fails: unreadable or hostile info files are passed
// over, and nothing found gives nothing.
std::optional<BinEntry> find_in_recycle_bin(const std::string& path, std::chrono::system_clock::time_point since);

}  // namespace quill::platform
