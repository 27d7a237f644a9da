/*
 * Works out the colour of a map tile or list entry from its extension, its age or its change in
 * size. Extension colours are built once into a map and then looked up per node, while age and
 * change colours are computed on each call. tile_colour goes further: it first turns the path into
 * a full-tree path where a path map is given, then applies the duplicates test, picks the base
 * colour, applies the filter, and last dims what is outside the highlight.
 */
#include "map/mapcolours.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "scan/categories.hpp"

namespace quill {

namespace {

// The stops of the age scale: at a stop's age in days a node takes its
// colour; between two stops the colour blends on ln(days + 1).
struct AgeStop {
    std::uint32_t days;
    Rgba colour;
    std::string_view label;
};
// Days must rise from 0: age_colour starts at the first stop and divides by the gap between
// neighbours. The last colour equals kAgeOldestColour, so ages past the final stop show no jump.
const std::array<AgeStop, 6> kAgeStops{{
    {0, {235, 64, 52, 255}, "today"},
    {7, {245, 145, 40, 255}, "week"},
    {30, {228, 205, 60, 255}, "month"},
    {365, {95, 185, 90, 255}, "year"},
    {1095, {50, 150, 175, 255}, "3 years"},
    {3650, {70, 80, 175, 255}, "10+ years"},
}};

// Truncates, so callers that want rounding add 0.5 first.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

std::uint32_t extension_hash(std::string_view ext) {
    std::uint32_t h = 5381;
    for (unsigned char b : ext) h = (h * 33) ^ b;
    return h;
}

}  // namespace

std::uint8_t srgb_encode(float c) {
    if (!(c > 0)) return 0;
    // The sRGB curve with its constants (12.92, 1.055 and 0.055) already multiplied by 255, plus
    // 0.5 to round: linear 0.5 gives 188.
    if (c <= 0.0031308f) return static_cast<std::uint8_t>(3294.6f * c + 0.5f);
    if (c > 1) return 255;
    return channel(269.025f * std::pow(c, 1.0f / 2.4f) - 14.025f + 0.5f);
}

Rgba hsv_colour(float h, float s, float v) {
    const float s6 = (h - std::floor(h)) * 6.0f;
    const float fl = std::floor(s6);
    // For a tiny negative hue, h - floor(h) can round up to 1 and make s6 exactly 6; the remainder
    // turns that into sector 0, the sector of hue 0.
    const int sector = static_cast<int>(fl) % 6;
    const float f = s6 - fl;
    const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    float r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return Rgba{srgb_encode(r), srgb_encode(g), srgb_encode(b), 255};
}


const std::array<Rgba, 16> kModernPalette{
    hex(0xE27AE6), hex(0xB8D36A), hex(0x61C9B8), hex(0x6FE0E0), hex(0xF0B45F), hex(0x7AA7F5),
    hex(0xF08585), hex(0xC7A3F5), hex(0xE8C27A), hex(0xEF7FB4), hex(0xD8D06A), hex(0x9DB0C8),
    hex(0x7FD9A0), hex(0xA68AF0), hex(0xF28D72), hex(0x8FC7F0),
};

std::size_t NodePathHash::operator()(const NodePath& p) const {
    // The multiplication carries changes only towards higher bits, so the final shift mixes the
    // upper bits back into the lower ones.
    std::uint64_t h = 0xcbf29ce484222325ull ^ p.size();
    for (std::uint32_t i : p) h = (h ^ i) * 0x100000001b3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

std::string_view node_extension(const ScanNode& node) {
    if (node.is_dir) return {};
    return extension(node.name);
}

Rgba palette_colour(std::string_view extension, std::size_t position, bool classic) {
    if (!classic && position < 16) return kModernPalette[position];
    if (classic && position <= 15) {
        // Steps of 0.618034 turns keep neighbouring ranks far apart in hue: positions 0, 1 and 2
        // get 0, 0.618 and 0.236.
        const float x = static_cast<float>(position) * 0.618034f;
        return hsv_colour(x - std::floor(x), 0.75f, 0.95f);
    }
    // Past the first 16 the colour depends on the text alone, not on the rank: "c" hashes to
    // 177606, which is 126 degrees.
    const std::uint32_t degrees = extension.empty() ? 341u : extension_hash(extension) % 360u;
    const float h = static_cast<float>(degrees) / 360.0f;
    return classic ? hsv_colour(h, 0.3f, 0.65f) : hsv_colour(h, 0.28f, 0.78f);
}

ExtColourMap build_extension_colours(std::span<const ExtStat> totals, bool classic) {
    ExtColourMap map;
    map.reserve(totals.size());
    for (std::size_t i = 0; i < totals.size(); ++i) {
        map.emplace(totals[i].extension, palette_colour(totals[i].extension, i, classic));
    }
    return map;
}

std::optional<Rgba> find_extension_colour(const ExtColourMap& colours, std::string_view extension) {
    if (auto it = colours.find(extension); it != colours.end()) return it->second;
    const std::string lower = unicode_lower(extension);
    if (lower != extension) {
        if (auto it = colours.find(std::string_view(lower)); it != colours.end()) return it->second;
    }
    return std::nullopt;
}

Rgba extension_colour(const ExtColourMap& colours, std::string_view extension) {
    return find_extension_colour(colours, extension).value_or(kUnknownExtensionColour);
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Rgba age_colour(std::int64_t mtime, std::int64_t now) {
    // The difference saturates instead of overflowing for absurd times.
    std::int64_t d = 0;
    // A time in the future gives a negative difference, which the max below turns into age 0.
    if (__builtin_sub_overflow(now, mtime, &d)) d = now > mtime ? INT64_MAX : 0;
    const float days = static_cast<float>(std::max<std::int64_t>(d, 0)) / 86400.0f;
    const float f = std::log(days + 1.0f);
    float lower = 0;  // ln(0 + 1)
    for (std::size_t i = 1; i < kAgeStops.size(); ++i) {
        const float upper = std::log(static_cast<float>(kAgeStops[i].days) + 1.0f);
        if (f <= upper) {
            // At 3 days f is ln 4 and the week stop is ln 8, so t is 2/3 and red goes from 235 to
            // 241.
            const float t = std::clamp((f - lower) / (upper - lower), 0.0f, 1.0f);
            const Rgba a = kAgeStops[i - 1].colour, b = kAgeStops[i].colour;
            auto mix = [t](std::uint8_t x, std::uint8_t y) {
                return channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
            };
            return Rgba{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
        }
        lower = upper;
    }
    return kAgeOldestColour;
}

// Reads the clock on each call; a caller colouring many nodes can pass one `now` instead, so that
// all are measured from the same moment.
Rgba age_colour(std::int64_t mtime) { return age_colour(mtime, unix_now()); }

Rgba change_colour(const ChangeTree* changes, std::span<const std::uint32_t> path, std::uint64_t size) {
    if (!changes) return kChangeSameColour;
    const ChangeTree* at = change_at(*changes, path);
    if (!at) return kChangeSameColour;
    if (at->old_size < 0) return kChangeNewColour;
    const auto old = static_cast<std::uint64_t>(at->old_size);
    if (old < size) {
        // Growth relative to the old size, with a divisor of at least 1 so that growth from 0
        // bytes works. Doubling or more gives k = 1 and (245, 150, 40); slight growth starts near
        // k = 0.4, about (164, 126, 82).
        const float g = static_cast<float>(size - old) / static_cast<float>(std::max<std::uint64_t>(old, 1));
        const float k = std::min(g, 1.0f) * 0.6f + 0.4f;
        return Rgba{channel(110 + 135 * k), channel(110 + 40 * k), channel(110 - 70 * k), 255};
    }
    if (old > size) return kChangeShrankColour;
    return kChangeSameColour;
}

Rgba dim_colour(Rgba c) {
    // Alpha shrinks with the channels because colours are premultiplied: an opaque 200 becomes 30
    // with alpha 38.
    auto dim = [](std::uint8_t v) { return channel(0.15f * static_cast<float>(v) + 0.5f); };
    return Rgba{dim(c.r), dim(c.g), dim(c.b), dim(c.a)};
}

Rgba node_colour(ColourMode mode, const ExtColourMap& colours, const ChangeTree* changes, const ScanNode& node,
                 std::span<const std::uint32_t> path, std::int64_t now) {
    switch (mode) {
        case ColourMode::Age: return age_colour(node.newest, now);
        case ColourMode::Change: return change_colour(changes, path, node.size);
        case ColourMode::Type: break;
    }
    return extension_colour(colours, node_extension(node));
}

std::optional<TileColour> tile_colour(const TileColourCaptures& c, const ScanNode& node,
                                      std::span<const std::uint32_t> path) {
    // Declared at function level because path becomes a view of it and is read until the filter
    // tests are done.
    std::optional<NodePath> translated;
    bool path_known = true;
    if (c.path_map) {
        translated = full_path_of(*c.path_map, path);
        if (translated) path = *translated;
        else path_known = false;
    }
    if (c.duplicates_only) {
        // Without a full-tree path or a duplicate list, membership can't be shown, so the tile is
        // hidden.
        if (!path_known || !c.duplicates) return std::nullopt;
        const bool listed = translated ? c.duplicates->contains(*translated)
                                       : c.duplicates->contains(NodePath(path.begin(), path.end()));
        if (!listed) return std::nullopt;
    }

    Rgba base;
    switch (c.mode) {
        case ColourMode::Age: base = age_colour(node.newest, c.now); break;
        case ColourMode::Change:
            base = path_known ? change_colour(c.changes.get(), path, node.size) : kChangeSameColour;
            break;
        case ColourMode::Type: base = extension_colour(c.ext_colours, node_extension(node)); break;
    }

    if (c.filter_active) {
        // The upper limit is exclusive: max_size 100 shows size 99 and hides 100. A max_size of 0
        // wraps to the largest 64-bit value, so no size exceeds it.
        if (node.size < c.min_size || node.size > c.max_size - 1) return std::nullopt;
        if (c.categories != 0 && !category_in_mask(c.categories, category_of(node.name))) return std::nullopt;
        if (c.pattern && !c.pattern->matches(node.name)) return std::nullopt;
        if (c.folder && !directly_in(*c.folder, path)) return std::nullopt;
    }

    if (c.highlight && !ascii_iequal(node_extension(node), *c.highlight)) return TileColour{dim_colour(base), base};
    return TileColour{base, base};
}

Rgba tile_label_colour(Rgba tile) {
    constexpr Rgba dark{10, 10, 12, 255}, light{255, 255, 255, 255};
    // On a tie the dark colour wins.
    return contrast_ratio(dark, tile) >= contrast_ratio(light, tile) ? dark : light;
}

}  // namespace quill
