#pragma once
// A tab's place with its Back and Forward lists, and how places compare.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_key.hpp"
#include "saved/panes.hpp"

namespace quill {

inline constexpr std::size_t kBackLimit = 200;

// Places compare as paths (same_path of base/path_key.hpp), component by
// component: repeated or trailing "/" make no difference, letter case
// counts; the Computer view equals only itself.
bool same_place(const Location& a, const Location& b);

// The place above: the parent folder; the Computer view above "/" (and
// above a server's root); none for the Computer view itself.
std::optional<Location> path_parent(const Location& place);

// The last part of a path ("/" for the root itself).
std::string last_part(std::string_view path);

struct History {
    std::vector<Location> back;     // oldest first
    std::vector<Location> forward;  // the next place last
    Location current;

    // Goes to a new place: the old one joins Back (unless equal; Back keeps
    // at most 200, dropping the oldest) and Forward empties.
    void push(Location place);
};

}  // namespace quill
