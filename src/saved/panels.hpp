#pragma once
// The choices of three panels kept in the "files" record: the analysis dock
// (one for each desk), the Transfers panel of the Remote desk and the
// sequence player. Values are kept as read; saved/corrections.hpp brings
// them into range where they are used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "saved/enums.hpp"
#include "settings/record.hpp"

namespace quill {

// The analysis dock under a desk's file list.
struct DockPrefs {
    bool open = false;
    float height = 320.0f;  // points; the height to go back to while maximised
    bool maximised = false;
    Follow follow = Follow::Folder;
    std::optional<std::string> pinned;  // the folder shown while `follow` is Pinned
    bool sunburst = false;
    bool operator==(const DockPrefs&) const = default;
};

// The Transfers panel and the queue behind it.
struct TransferPrefs {
    std::uint8_t at_once = 2;  // transfers at the same time; the queue counts 0 as 1 and above 8 as 8
    float panel_height = 190.0f;
    bool operator==(const TransferPrefs&) const = default;
};

// The image-sequence player.
struct PlayerPrefs {
    float cache_gb = 0.0f;  // frame memory in 2^30 bytes; 0 or less: automatic
    float fps = 24.0f;
    Ends ends = Ends::Loop;
    std::uint32_t scale = 1;  // divisor of each frame's width and height
    View view = View::Auto;
    std::optional<std::string> lut;  // a .cube file used in place of `view`
    bool operator==(const PlayerPrefs&) const = default;
};

template <>
struct RecordFields<DockPrefs> {
    static constexpr std::string_view type_name = "DockPrefs";
    static constexpr auto fields() {
        return std::tuple{record_field("open", &DockPrefs::open), record_field("height", &DockPrefs::height),
                          record_field("maximised", &DockPrefs::maximised),
                          record_field("follow", &DockPrefs::follow), record_field("pinned", &DockPrefs::pinned),
                          record_field("sunburst", &DockPrefs::sunburst)};
    }
};
template <>
struct RecordFields<TransferPrefs> {
    static constexpr std::string_view type_name = "TransferPrefs";
    static constexpr auto fields() {
        return std::tuple{record_field("at_once", &TransferPrefs::at_once),
                          record_field("panel_height", &TransferPrefs::panel_height)};
    }
};
template <>
struct RecordFields<PlayerPrefs> {
    static constexpr std::string_view type_name = "PlayerPrefs";
    static constexpr auto fields() {
        return std::tuple{record_field("cache_gb", &PlayerPrefs::cache_gb), record_field("fps", &PlayerPrefs::fps),
                          record_field("ends", &PlayerPrefs::ends), record_field("scale", &PlayerPrefs::scale),
                          record_field("view", &PlayerPrefs::view), record_field("lut", &PlayerPrefs::lut)};
    }
};

}  // namespace quill
