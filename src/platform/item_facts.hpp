#pragma once
// What the Properties window reads of an item on disk besides what the
// scan knew: its birth time when the file system keeps one, its last
// access, and whether this user may write it.
#include <cstdint>
#include <optional>
#include <string>

namespace quill::platform {

struct ItemDiskFacts {
    std::optional<std::int64_t> created;  // Unix seconds; none when unknown
    std::int64_t accessed = 0;            // Unix seconds
    bool read_only = false;               // this user can't write it
};

// Reads the facts without following a final link; none when the item
// can't be read (gone, or not a local path).
std::optional<ItemDiskFacts> item_disk_facts(const std::string& path);

}  // namespace quill::platform
