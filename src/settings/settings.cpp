/*
 * Converts the settings and colours to and from a record format, and keeps the administrator
 * choice as a plain word in a small file of its own. One table of names and member pointers drives
 * writing, reading and the lookup of a field's position, so these agree on the stored fields.
 * Record functions pass the first error back to the caller. The administrator functions report
 * none: reading falls back to Ask, and writing is best effort. A last helper copies out the
 * settings that make up a scan filter key.
 */
#include "settings/settings.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/utf8.hpp"
#include "settings/datafolder.hpp"
#include "settings/store.hpp"

namespace quill {

namespace {

// The order here fixes the positions that field_from_name returns, so inserting or moving an entry
// shifts the position of those after it.
constexpr auto settings_fields() {
    return std::tuple{
        record_field("theme", &Settings::theme),
        record_field("units", &Settings::units),
        record_field("stripes", &Settings::stripes),
        record_field("live_tree", &Settings::live_tree),
        record_field("check_updates", &Settings::check_updates),
        record_field("exclude_folders", &Settings::exclude_folders),
        record_field("exclude_files", &Settings::exclude_files),
        record_field("include_files", &Settings::include_files),
        record_field("min_file_size", &Settings::min_file_size),
        record_field("max_age_days", &Settings::max_age_days),
        record_field("col_percent", &Settings::col_percent),
        record_field("col_files", &Settings::col_files),
        record_field("col_modified", &Settings::col_modified),
        record_field("tile_style", &Settings::tile_style),
        record_field("brightness", &Settings::brightness),
        record_field("cushion", &Settings::cushion),
        record_field("height", &Settings::height),
        record_field("scale", &Settings::scale),
        record_field("light_x", &Settings::light_x),
        record_field("light_y", &Settings::light_y),
        record_field("show_grid", &Settings::show_grid),
        record_field("show_labels", &Settings::show_labels),
        record_field("grid_color", &Settings::grid_color),
        record_field("selection_color", &Settings::selection_color),
        record_field("smooth_zoom", &Settings::smooth_zoom),
        record_field("zoom_sensitivity", &Settings::zoom_sensitivity),
        record_field("anim_speed", &Settings::anim_speed),
        record_field("lighting", &Settings::lighting),
        record_field("light_level", &Settings::light_level),
        record_field("depth_effect", &Settings::depth_effect),
        record_field("one_file_system", &Settings::one_file_system),
        record_field("skip_hidden", &Settings::skip_hidden),
        record_field("threads", &Settings::threads),
    };
}

// Stops the build when the table and the constant disagree, which also keeps the name array below
// exactly filled. A new Settings member missing from the table is not noticed here if the constant
// stays as it was.
static_assert(std::tuple_size_v<decltype(settings_fields())> == Settings::kStoredFields);

constexpr std::string_view kSettingsType = "Settings";
constexpr std::string_view kColourType = "Rgba";

// The stored field names in position order.
const std::array<std::string_view, Settings::kStoredFields> kSettingsFieldNames = [] {
    std::array<std::string_view, Settings::kStoredFields> names{};
    record_detail::for_each_indexed(settings_fields(), [&](auto index, const auto& f) { names[index] = f.name; });
    return names;
}();

}  // namespace

// Compares exactly, in table order: "theme" gives 0, "stripes" gives 2, and a name not in the
// table gives nullopt.
std::optional<std::size_t> Settings::field_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kSettingsFieldNames.size(); ++i)
        if (kSettingsFieldNames[i] == name) return i;
    return std::nullopt;
}

RecordStatus Settings::write(RecordWriter& out) const {
    return write_record_fields(out, kSettingsType, settings_fields(), *this);
}

RecordResult<Settings> Settings::read(RecordReader& in) {
    Settings value;
    // Fields are filled into a local value, so a failure part way through returns only the error
    // and drops what was read so far.
    if (auto s = read_record_fields(in, kSettingsType, settings_fields(), value); !s) return std::unexpected(s.error());
    return value;
}

RecordStatus RecordCodec<Settings>::read(RecordReader& in, Settings& value) {
    auto read = Settings::read(in);
    if (!read) return std::unexpected(read.error());
    // Assigned only after a complete read, so the caller's value is unchanged on error.
    value = std::move(*read);
    return {};
}

RecordStatus RecordCodec<Rgba>::write(RecordWriter& out, const Rgba& value) {
    if (auto s = out.begin_wrapper(kColourType); !s) return s;
    // The byte order r, g, b, a is part of the stored form, and read below must unpack it the same
    // way.
    const std::array<std::uint8_t, 4> bytes{value.r, value.g, value.b, value.a};
    if (auto s = write_value(out, bytes); !s) return s;
    return out.end_wrapper();
}

RecordStatus RecordCodec<Rgba>::read(RecordReader& in, Rgba& value) {
    if (auto s = in.begin_wrapper(kColourType); !s) return s;
    std::array<std::uint8_t, 4> bytes{};
    if (auto s = read_value(in, bytes); !s) return s;
    if (auto s = in.end_wrapper(); !s) return s;
    // Set only once the closing of the wrapper has succeeded too, so a damaged colour never leaves
    // a half-changed value.
    value = Rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
    return {};
}

// --- the administrator choice ------------------------------------------------

std::string_view admin_mode_word(AdminMode mode) {
    switch (mode) {
        case AdminMode::Always: return "always";
        case AdminMode::Never: return "never";
        case AdminMode::Ask: break;
    }
    // Reached for Ask and for a value outside the enumerators.
    return "ask";
}

AdminMode read_admin_mode(const std::string& folder) {
    std::ifstream in(std::filesystem::path(folder) / "admin-mode", std::ios::binary);
    if (!in) return AdminMode::Ask;
    // One word with some white space: a longer file holds no choice.
    constexpr std::size_t kLongest = 4096;
    // One byte more than the limit makes an overlong file detectable: 4096 bytes are accepted,
    // while a read that yields 4097 is refused.
    std::string text(kLongest + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the fail and end-of-file bits, so the byte count gives
    // the length and only bad() counts as an error below.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLongest || in.bad() || !is_valid_utf8(text)) return AdminMode::Ask;
    const auto word = trim_unicode(text);
    // These words must match admin_mode_word. The comparison is case-sensitive, so "Always" gives
    // Ask, as does an empty file.
    if (word == "always") return AdminMode::Always;
    if (word == "never") return AdminMode::Never;
    return AdminMode::Ask;
}

void write_admin_mode(const std::string& folder, AdminMode mode) {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception. Neither this code
    // nor the result of the replacement is passed on, so a caller cannot tell whether the choice
    // was stored.
    std::filesystem::create_directories(folder, ec);
    (void)replace_file_contents((std::filesystem::path(folder) / "admin-mode").string(), admin_mode_word(mode));
}

AdminMode read_admin_mode() {
    const auto folder = storage_folder();
    // Without a storage folder the answer is Ask, and the writing counterpart below does nothing.
    return folder ? read_admin_mode(*folder) : AdminMode::Ask;
}

void write_admin_mode(AdminMode mode) {
    if (const auto folder = storage_folder()) write_admin_mode(*folder, mode);
}

ScanFilterKey scan_filter_settings(const Settings& s) {
    // Values are matched by position, so this order must follow the members of ScanFilterKey.
    // Settings that differ only in a field not listed, such as theme, yield the same key values.
    return ScanFilterKey{s.exclude_folders, s.exclude_files, s.include_files, s.min_file_size,
                         s.max_age_days,    s.one_file_system, s.skip_hidden};
}

}  // namespace quill
