#pragma once
// Colours of map tiles, sunburst segments and list swatches: by extension
// (from a palette assigned in order of the space each extension uses), by
// age on a logarithmic time scale, or by change against a loaded snapshot.
// For map tiles the same step applies the filter and dims everything but a
// highlighted extension. Colours are 8-bit RGBA, premultiplied; all opaque
// except dimmed ones.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "scan/filter.hpp"
#include "scan/pattern.hpp"
#include "scan/scan.hpp"
#include "settings/settings.hpp"  // Rgba
#include "scan/snapshot.hpp"  // ChangeTree

namespace quill {

enum class ColourMode : std::uint8_t { Type = 0, Age = 1, Change = 2 };

inline constexpr Rgba kUnknownExtensionColour{160, 160, 160, 255};
inline constexpr Rgba kChangeNewColour{235, 64, 52, 255};
inline constexpr Rgba kChangeShrankColour{70, 150, 225, 255};
inline constexpr Rgba kChangeSameColour{95, 95, 95, 255};
inline constexpr Rgba kAgeOldestColour{70, 80, 175, 255};

// Linear light (0..1) to an 8-bit sRGB value.
std::uint8_t srgb_encode(float linear);
// Hue (whole turns, any value), saturation and value in linear light, to an
// opaque sRGB colour.
Rgba hsv_colour(float h, float s, float v);

// The colours of the 16 extensions using the most space, Modern style.
extern const std::array<Rgba, 16> kModernPalette;

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Extension text to colour.
using ExtColourMap = std::unordered_map<std::string, Rgba, StringHash, std::equal_to<>>;

struct NodePathHash {
    std::size_t operator()(const NodePath& p) const;
};
// A set of scan-tree positions (the duplicate files of the Duplicates tab).
using NodePathSet = std::unordered_set<NodePath, NodePathHash>;

// The extension of a node as the map colours it: none (empty) for a folder;
// for a file the text after the last dot unless that dot is the first or
// the last character.
std::string_view node_extension(const ScanNode& node);

// The colour of the n-th extension by space used.
Rgba palette_colour(std::string_view extension, std::size_t position, bool classic);

// The extension colour map of an analysis, from its totals in order.
ExtColourMap build_extension_colours(std::span<const ExtStat> totals, bool classic);

// The colour stored for the exact text, else for its full lower-case form.
std::optional<Rgba> find_extension_colour(const ExtColourMap& colours, std::string_view extension);

// The exact text first, then its full lower-case form, then grey.
Rgba extension_colour(const ExtColourMap& colours, std::string_view extension);

// Seconds since the epoch, UTC.
std::int64_t unix_now();

// The colour of a newest modification time at time `now`.
// The colour of a label on a tile of `tile`: near-black or white, whichever
// reads better on it (a "today" red takes the dark one).
Rgba tile_label_colour(Rgba tile);

Rgba age_colour(std::int64_t mtime, std::int64_t now);
Rgba age_colour(std::int64_t mtime);  // at the time now

// The change colour of a node of the current tree with size `size`, at the
// scan-tree path, against the comparison (nullptr when none is loaded).
Rgba change_colour(const ChangeTree* changes, std::span<const std::uint32_t> path, std::uint64_t size);

// A colour at 15 % strength, alpha included.
Rgba dim_colour(Rgba c);

// The colour of a node for lists, legends and the sunburst: no filter, no
// dimming.
Rgba node_colour(ColourMode mode, const ExtColourMap& colours, const ChangeTree* changes, const ScanNode& node,
                 std::span<const std::uint32_t> path, std::int64_t now);

// Everything the map's colour function reads; immutable once built and
// shared by every tile build.
struct TileColourCaptures {
    std::optional<std::string> highlight;
    std::shared_ptr<const NodePathSet> duplicates;
    ExtColourMap ext_colours;
    // Present when the tiles are built from a filtered tree and its paths
    // must be turned into scan-tree paths (duplicates-only or Change mode).
    std::shared_ptr<const FilteredIndex> path_map;
    std::shared_ptr<const ChangeTree> changes;
    std::uint64_t min_size = 0;
    std::uint64_t max_size = 0;  // 0 = no upper limit
    std::shared_ptr<const Pattern> pattern;
    std::uint16_t categories = 0;
    std::optional<NodePath> folder;  // only files directly in it (paths of the full tree)
    bool duplicates_only = false;
    bool filter_active = false;
    ColourMode mode = ColourMode::Type;
    std::int64_t now = 0;  // the time Age colours are measured from
};

struct TileColour {
    Rgba draw;  // what the tile is drawn in
    Rgba base;  // before dimming
    bool operator==(const TileColour&) const = default;
};

// The colour of a file tile, or none when the tile is hidden.
std::optional<TileColour> tile_colour(const TileColourCaptures& captures, const ScanNode& node,
                                      std::span<const std::uint32_t> path);

}  // namespace quill
