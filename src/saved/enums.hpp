#pragma once
// The small enumerations of the saved workspace records, with their stored
// names. FilterMode is stored in the "custom_filter" record, all the others
// in the "files" record and the records inside it. A variant is stored as
// its bare name and read back only by that exact name (no case folding, no
// index form).
#include <array>
#include <cstdint>
#include <string_view>

#include "settings/record.hpp"

namespace quill {

enum class Workspace : std::uint8_t { Files, Analysis, Remote };
enum class FSort : std::uint8_t { Name, Size, Type, Modified };
enum class FView : std::uint8_t { Details, Icons, Columns, Gallery };
enum class FGroup : std::uint8_t { None, Type, Modified, Size };
enum class Density : std::uint8_t { Compact, Comfortable };
enum class Split : std::uint8_t { Single, Vertical, Horizontal };
enum class Follow : std::uint8_t { Folder, Pinned, Selection };
enum class Ends : std::uint8_t { Loop, Once, PingPong };
enum class View : std::uint8_t { Auto, Srgb, Rec709, Log, Raw };
enum class FilterMode : std::uint8_t { Highlight, Only };

template <>
struct EnumNames<Workspace> {
    static constexpr std::string_view type_name = "Workspace";
    static constexpr std::array<std::string_view, 3> names{"Files", "Analysis", "Remote"};
};
template <>
struct EnumNames<FSort> {
    static constexpr std::string_view type_name = "FSort";
    static constexpr std::array<std::string_view, 4> names{"Name", "Size", "Type", "Modified"};
};
template <>
struct EnumNames<FView> {
    static constexpr std::string_view type_name = "FView";
    static constexpr std::array<std::string_view, 4> names{"Details", "Icons", "Columns", "Gallery"};
};
// `None` is a reserved word of the notation: it is written r#None.
template <>
struct EnumNames<FGroup> {
    static constexpr std::string_view type_name = "FGroup";
    static constexpr std::array<std::string_view, 4> names{"None", "Type", "Modified", "Size"};
};
template <>
struct EnumNames<Density> {
    static constexpr std::string_view type_name = "Density";
    static constexpr std::array<std::string_view, 2> names{"Compact", "Comfortable"};
};
template <>
struct EnumNames<Split> {
    static constexpr std::string_view type_name = "Split";
    static constexpr std::array<std::string_view, 3> names{"Single", "Vertical", "Horizontal"};
};
template <>
struct EnumNames<Follow> {
    static constexpr std::string_view type_name = "Follow";
    static constexpr std::array<std::string_view, 3> names{"Folder", "Pinned", "Selection"};
};
template <>
struct EnumNames<Ends> {
    static constexpr std::string_view type_name = "Ends";
    static constexpr std::array<std::string_view, 3> names{"Loop", "Once", "PingPong"};
};
template <>
struct EnumNames<View> {
    static constexpr std::string_view type_name = "View";
    static constexpr std::array<std::string_view, 5> names{"Auto", "Srgb", "Rec709", "Log", "Raw"};
};
template <>
struct EnumNames<FilterMode> {
    static constexpr std::string_view type_name = "FilterMode";
    static constexpr std::array<std::string_view, 2> names{"Highlight", "Only"};
};

}  // namespace quill
