#pragma once
// The user's preferences as one plain value, its enums and defaults, its
// record notation, and the administrator start choice kept in its own file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/colour.hpp"
#include "base/units.hpp"  // SizeUnits: Binary (1024) or Decimal (1000)
#include "settings/record.hpp"

namespace quill {

enum class Theme : std::uint8_t { System, Dark, Light };
enum class TileStyle : std::uint8_t { Modern, Classic };
enum class LightLevel : std::uint8_t { Subtle, Normal, Strong };

// What happens at start when the program is not running as administrator.
// Kept in the file "admin-mode", never in the record's text.
enum class AdminMode : std::uint8_t { Ask, Always, Never };

// The 33 stored fields in their stored order, then `admin`. Default member
// values are the defaults; `Settings{}` is the default record. Copying gives
// an independent record; == compares all 34 fields (floats numerically, so
// NaN never equals itself and 0.0 equals -0.0).
struct Settings {
    Theme theme = Theme::System;                  //  0
    SizeUnits units = SizeUnits::Binary;          //  1
    bool stripes = true;                          //  2
    bool live_tree = true;                        //  3
    bool check_updates = true;                    //  4
    std::string exclude_folders;                  //  5 one full path per line
    std::string exclude_files;                    //  6 one name pattern per line
    std::string include_files;                    //  7 one name pattern per line
    std::uint64_t min_file_size = 0;              //  8 bytes; 0 = off
    std::uint32_t max_age_days = 0;               //  9 days; 0 = off
    bool col_percent = true;                      // 10
    bool col_files = true;                        // 11
    bool col_modified = true;                     // 12
    TileStyle tile_style = TileStyle::Modern;     // 13
    float brightness = 0.88f;                     // 14
    float cushion = 0.87f;                        // 15
    float height = 0.38f;                         // 16
    float scale = 0.91f;                          // 17
    float light_x = -1.0f;                        // 18
    float light_y = -1.0f;                        // 19
    bool show_grid = false;                       // 20
    bool show_labels = true;                      // 21
    Rgba grid_color{0, 0, 0, 255};                // 22
    Rgba selection_color{255, 255, 255, 255};     // 23
    bool smooth_zoom = true;                      // 24
    float zoom_sensitivity = 1.0f;                // 25
    float anim_speed = 1.0f;                      // 26
    bool lighting = true;                         // 27
    LightLevel light_level = LightLevel::Normal;  // 28
    bool depth_effect = true;                     // 29
    bool one_file_system = true;                  // 30
    bool skip_hidden = false;                     // 31
    std::uint64_t threads = 0;                    // 32 0 = one per core

    AdminMode admin = AdminMode::Ask;  // not part of the stored text

    static constexpr std::size_t kStoredFields = 33;

    bool operator==(const Settings&) const = default;

    // The record with every default.
    static Settings defaults() { return Settings{}; }

    // The position (0 to 32) of the stored field named exactly `name`;
    // nothing for any other text, "admin" included.
    static std::optional<std::size_t> field_from_name(std::string_view name);

    // Writes the record (its 33 stored fields) into the writer.
    RecordStatus write(RecordWriter& out) const;

    // Reads one record at the reader's position: missing fields take their
    // defaults, unknown fields are skipped, a repeated field fails. Never a
    // partial record; `admin` is Ask.
    static RecordResult<Settings> read(RecordReader& in);
};

// The scan-related members of the settings; the thread count is not one.
struct ScanFilterKey {
    std::string exclude_folders, exclude_files, include_files;
    std::uint64_t min_file_size = 0;
    std::uint32_t max_age_days = 0;
    bool one_file_system = false, skip_hidden = false;
    bool operator==(const ScanFilterKey&) const = default;
};
ScanFilterKey scan_filter_settings(const Settings& settings);

// The administrator choice in the file "admin-mode" of a folder: the trimmed
// text "always" gives Always, "never" Never, anything else (or no file) Ask.
AdminMode read_admin_mode(const std::string& folder);
// Writes "ask", "always" or "never" (no line break) as the folder's
// "admin-mode", creating the folder when needed; failures are ignored.
void write_admin_mode(const std::string& folder, AdminMode mode);
// The same on the storage folder; reading gives Ask when there is none.
AdminMode read_admin_mode();
void write_admin_mode(AdminMode mode);

// The file text of a choice: "ask", "always" or "never".
std::string_view admin_mode_word(AdminMode mode);

// Names for the record notation.
template <>
struct EnumNames<Theme> {
    static constexpr std::string_view type_name = "Theme";
    static constexpr std::array<std::string_view, 3> names{"System", "Dark", "Light"};
};
template <>
struct EnumNames<SizeUnits> {
    static constexpr std::string_view type_name = "SizeUnits";
    static constexpr std::array<std::string_view, 2> names{"Binary", "Decimal"};
};
template <>
struct EnumNames<TileStyle> {
    static constexpr std::string_view type_name = "TileStyle";
    static constexpr std::array<std::string_view, 2> names{"Modern", "Classic"};
};
template <>
struct EnumNames<LightLevel> {
    static constexpr std::string_view type_name = "LightLevel";
    static constexpr std::array<std::string_view, 3> names{"Subtle", "Normal", "Strong"};
};
template <>
struct EnumNames<AdminMode> {
    static constexpr std::string_view type_name = "AdminMode";
    static constexpr std::array<std::string_view, 3> names{"Ask", "Always", "Never"};
};

template <>
struct RecordCodec<Settings> {
    static RecordStatus write(RecordWriter& out, const Settings& value) { return value.write(out); }
    static RecordStatus read(RecordReader& in, Settings& value);
};

// A colour is a one-member wrapper around the tuple (r, g, b, a).
template <>
struct RecordCodec<Rgba> {
    static RecordStatus write(RecordWriter& out, const Rgba& value);
    static RecordStatus read(RecordReader& in, Rgba& value);
};

}  // namespace quill
