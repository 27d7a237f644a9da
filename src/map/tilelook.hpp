#pragma once
// The tile look: the shading values the renderers use, the colour function
// the tile builds call for every file, the optional highlight function they
// call for folders, and the look key that tells when tiles built earlier no
// longer match. Derived each frame from the settings in effect and the
// filter state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scan/filter.hpp"
#include "map/mapcolours.hpp"
#include "settings/settings.hpp"

namespace quill {

// The values the renderers shade with, computed afresh every frame.
struct TileLookValues {
    std::uint32_t grid_on = 0;
    Rgba grid_colour{0, 0, 0, 0};
    float ambient = 0;
    float diffuse = 0;
    float brightness = 0;
    float sun[3] = {0, 0, 1};
    float light_intensity = 1;
    bool lighting = false;
    bool depth_effect = false;
    bool modern = true;
};

TileLookValues look_values(const Settings& settings);

// Called by the tile builds for a file with its path from the scan root;
// none when a filter hides the file.
using TileColourFn = std::function<std::optional<TileColour>(const ScanNode&, std::span<const std::uint32_t>)>;

// Called for a folder with its path and a first child index: the marker
// colour when a highlighted match lies among the children from that index
// on, else none.
using MatchFn =
    std::function<std::optional<Rgba>(const ScanNode&, std::span<const std::uint32_t>, std::uint32_t first)>;

struct TileLook : TileLookValues {
    std::shared_ptr<const TileColourFn> colour_fn;
    std::uint64_t look_key = 0;
    std::shared_ptr<const MatchFn> match_fn;
    double cushion_height = 0.38;
    double scale_factor = 0.91;
    Rgba background{0, 0, 0, 255};
};

// Cushion height and scale factor wherever no look exists yet.
inline constexpr double kDefaultCushionHeight = 0.38;
inline constexpr double kDefaultScaleFactor = 0.91;

// A number for a shared record that is never given to another record in
// this run (unlike its address, which a later record may reuse).
std::uint64_t new_record_id();

// The application state a tile look is derived from.
struct TileLookInputs {
    // Extension colours and their generation (plus 1 at every rebuild).
    std::shared_ptr<const ExtColourMap> ext_colours;
    std::uint32_t ext_colour_generation = 0;
    std::optional<std::string> highlight;
    // The filter in effect.
    std::uint64_t min_size = 0;
    std::uint64_t max_size = 0;
    std::uint16_t categories = 0;
    std::shared_ptr<const Pattern> pattern;
    std::optional<NodePath> folder;  // only files directly in this folder of the full tree
    ColourMode mode = ColourMode::Type;
    // "Show only duplicates on the map" and its set.
    bool duplicates_only = false;
    std::shared_ptr<const NodePathSet> duplicates;
    std::shared_ptr<const ChangeTree> changes;
    // The filtered view of "Show matches only", when one exists, and the id
    // of its tree: a number no other tree gets in this run, unlike its
    // address, which a new tree may reuse.
    std::shared_ptr<const FilteredIndex> filtered_index;
    std::uint64_t filtered_tree_id = 0;
    bool has_filtered_view = false;
    // The highlight match set with the filter it was computed for and its
    // id, given the same way.
    std::shared_ptr<const MatchStats> match_set;
    TreeFilter match_filter;
    std::uint64_t match_set_id = 0;
    std::int64_t now = 0;  // 0: the current time
};

// A size range, a category mask, a pattern or a folder is set.
bool filter_active(const TileLookInputs& in);
// The match set exists and was computed for the filter now in effect.
bool match_set_valid(const TileLookInputs& in);

// The look key of the inputs and the settings in effect.
std::uint64_t look_key(const Settings& settings, const TileLookInputs& in);

// The marker colour of the highlight: the colour of the extension holding
// the most matched bytes (the later one on a tie), lightened 12 % toward
// white in Type mode; otherwise, or without such a colour, (255, 214, 90).
Rgba marker_colour(const TileLookInputs& in);

// Walks the match set by the folder's path; the colour when the folder
// holds matches at or after the first index.
std::optional<Rgba> match_marker_colour(const MatchStats& set, Rgba colour, std::span<const std::uint32_t> path,
                                        std::uint32_t first);

TileColourCaptures colour_captures(const TileLookInputs& in);

// The whole tile look: the look values, the colour and match functions, the
// key, the cushion height and scale factor, and the background.
TileLook make_tile_look(const Settings& settings, const TileLookInputs& in);

// SipHash-1-3 with 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace quill
