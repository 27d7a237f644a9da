#pragma once
// How the Remote windows mount network shares: the mounter they are given
// (tests give their own), and the reconnection of the saved shares at start.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"

namespace quill {

// What mounts one share: the folder it is reached at, or the text to show.
// None stands for GVfs through `map_network_share` (tests give their own).
using ShareMounter = std::function<std::expected<std::string, std::string>(std::string_view)>;

// The reconnection at start: started once per run, and the receiving end
// of its one outcome while it runs.
struct ShareReconnect {
    bool started = false;
    std::optional<Receiver<std::optional<std::string>>> outcome;
};

}  // namespace quill
