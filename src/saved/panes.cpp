/*
 * Converts a tab's place to and from the record notation through one shared table of names.
 * Reading stops at the first step that fails and hands that error to the caller.
 */
#include "saved/panes.hpp"

#include <array>

namespace quill {

namespace {
constexpr std::string_view kLocation = "Location";
// The order is fixed: write and read both take index 0 as Computer and 1 as a folder.
constexpr std::array<std::string_view, 2> kLocationNames{"Computer", "Dir"};
}  // namespace

RecordStatus RecordCodec<Location>::write(RecordWriter& out, const Location& value) {
    if (!value.dir) return out.unit_variant(kLocation, kLocationNames[0]);
    if (auto s = out.begin_variant(kLocation, kLocationNames[1]); !s) return s;
    out.write_text(*value.dir);
    return out.end_variant();
}

RecordStatus RecordCodec<Location>::read(RecordReader& in, Location& value) {
    auto index = in.read_unit_variant(kLocation, kLocationNames.data(), kLocationNames.size());
    if (!index) return std::unexpected(index.error());
    if (*index == 0) {
        value = Location::computer();
        return {};
    }
    if (auto s = in.begin_variant_content(); !s) return s;
    auto dir = in.read_text();
    if (!dir) return std::unexpected(dir.error());
    if (auto s = in.end_variant(); !s) return s;
    // Assigned only after the variant has closed, so a failed read leaves `value` as it was.
    value = Location::folder(std::move(*dir));
    return {};
}

}  // namespace quill
