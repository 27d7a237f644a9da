/*
 * Turns the display settings and the current filter, highlight and colour mode into the look a
 * tile is drawn with: shading numbers, a colour function, an optional match marker function, a
 * background and a 64-bit key. make_tile_look ties it together, taking the numbers from
 * look_values, a snapshot for the colour function from colour_captures and the key from look_key.
 * The key is a SipHash over a byte string in which variable-length and optional parts are
 * delimited, so different inputs do not run together. match_set_valid decides both whether the
 * match set enters the key and whether markers can be drawn.
 */
#include "map/tilelook.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace quill {

// --- SipHash-1-3 -----------------------------------------------------------

namespace {

// b must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// Builds the value from the top byte down, so the result is the same on any host byte order and p
// needs no alignment. Reads exactly eight bytes.
std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Ids start at 1, so 0 is not handed out short of a wrap of the counter. Relaxed order is enough,
// because callers on several threads need only distinct numbers, not ordering of other memory.
std::uint64_t new_record_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// One round per eight-byte block and three to finish. The result depends on the order and value of
// every byte, and empty input still runs one block.
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const std::size_t n = data.size();
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le64(data.data() + i);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The last block carries the leftover bytes at the bottom and the length modulo 256 in the top
    // byte. For 11 bytes, whole is 8, bytes 8 to 10 fill bits 0 to 23, and 11 sits in bits 56 to
    // 63. The length keeps trailing zero bytes from hashing like absent ones.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(data[whole + i]) << (8 * i);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// --- look values -----------------------------------------------------------

TileLookValues look_values(const Settings& st) {
    TileLookValues v;
    v.grid_on = st.show_grid ? 1 : 0;
    v.grid_colour = st.show_grid ? st.grid_color : Rgba{0, 0, 0, 0};
    const float c = std::clamp(st.cushion, 0.0f, 1.0f);
    v.ambient = 1 - c;
    v.diffuse = c;
    // The divisor falls as the cushion grows, which lifts brightness to offset the shading. At a
    // brightness of 0.6, cushion 0 gives 0.826 and cushion 1 gives 0.826 / 0.8, about 1.03.
    v.brightness = st.brightness / 0.6f * 0.826f / (0.8f * c + (1 - c));
    // Length of the vector (light_x, light_y, 10). The fixed 10 keeps it at 10 or more, so the
    // divisions below cannot be by zero; a light at 0, 0 gives the sun (0, 0, 1).
    const float n = std::sqrt(st.light_x * st.light_x + st.light_y * st.light_y + 100.0f);
    v.sun[0] = st.light_x / n;
    v.sun[1] = st.light_y / n;
    v.sun[2] = 10.0f / n;
    switch (st.light_level) {
        case LightLevel::Subtle: v.light_intensity = 0.55f; break;
        case LightLevel::Normal: v.light_intensity = 1.0f; break;
        case LightLevel::Strong: v.light_intensity = 1.6f; break;
    }
    v.lighting = st.lighting;
    v.depth_effect = st.depth_effect;
    v.modern = st.tile_style == TileStyle::Modern;
    return v;
}

// --- validity ----------------------------------------------------------------

bool filter_active(const TileLookInputs& in) {
    // A pattern or folder counts by being present, even when its text or path is empty.
    // duplicates_only is not part of this test, so callers check it separately.
    return in.min_size != 0 || in.max_size != 0 || in.categories != 0 || in.pattern != nullptr ||
           in.folder.has_value();
}

namespace {

bool same_pattern(const std::shared_ptr<const Pattern>& a, const std::shared_ptr<const Pattern>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->text == b->text && a->case_sensitive == b->case_sensitive && a->match_all == b->match_all;
}

}  // namespace

// A match set is usable only while the filter it was computed for equals the current one field by
// field. After a filter change it is rejected until a set with a matching match_filter arrives.
bool match_set_valid(const TileLookInputs& in) {
    if (!filter_active(in) || !in.match_set) return false;
    const TreeFilter& f = in.match_filter;
    return f.min_size == in.min_size && f.max_size == in.max_size && f.categories == in.categories &&
           f.folder == in.folder && same_pattern(f.pattern, in.pattern);
}

// --- look key ----------------------------------------------------------------

namespace {

struct KeyBytes {
    std::vector<std::uint8_t> bytes;

    void byte(std::uint8_t b) { bytes.push_back(b); }
    template <class T>
    void le(T v) {
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void word(std::uint64_t v) { le<std::uint64_t>(v); }
    // The 0xFF end mark does not occur in UTF-8, so "ab" followed by "c" cannot give the same
    // bytes as "a" followed by "bc".
    void text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        byte(0xFF);
    }
    void token(const PatternToken& t) {
        byte(static_cast<std::uint8_t>(t.kind));
        text(t.text);
        // A presence word precedes each optional value, so a missing range cannot be confused with
        // the bytes that follow it.
        word(t.range ? 1 : 0);
        if (t.range) {
            le<std::uint64_t>(t.range->first);
            le<std::uint64_t>(t.range->last);
        }
        word(t.width ? 1 : 0);
        if (t.width) byte(*t.width);
    }
    void term(const PatternTerm& t) {
        byte(static_cast<std::uint8_t>(t.kind));
        text(t.ext);
        byte(t.whole_name ? 1 : 0);
        word(t.tokens.size());
        for (const auto& tok : t.tokens) token(tok);
    }
    void terms(const std::vector<PatternTerm>& list) {
        word(list.size());
        for (const auto& t : list) term(t);
    }
};

std::uint32_t pack(Rgba c) {
    return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}

}  // namespace

// Any new input that changes the tile's baked colours must be added here, or looks that differ
// would share a key. The lighting, light_level and depth_effect settings do not enter it.
std::uint64_t look_key(const Settings& st, const TileLookInputs& in) {
    KeyBytes k;
    k.le<std::uint32_t>(in.ext_colour_generation);
    k.word(in.highlight ? 1 : 0);
    if (in.highlight) k.text(*in.highlight);
    k.le<std::uint64_t>(in.min_size);
    k.le<std::uint64_t>(in.max_size);
    k.le<std::uint16_t>(in.categories);
    k.word(in.pattern ? 1 : 0);
    if (in.pattern) {
        k.text(in.pattern->text);
        k.byte(in.pattern->case_sensitive ? 1 : 0);
        k.byte(in.pattern->match_all ? 1 : 0);
        k.terms(in.pattern->include);
        k.terms(in.pattern->exclude);
    }
    // Size plus one separates no folder (0) from an empty path (1); the path {3, 5} writes 3, then
    // 3 and 5.
    k.word(in.folder ? in.folder->size() + 1 : 0);
    if (in.folder) {
        for (std::uint32_t p : *in.folder) k.le<std::uint32_t>(p);
    }
    k.byte(in.duplicates_only ? 1 : 0);
    k.word(static_cast<std::uint64_t>(in.mode));
    k.word(9);
    for (float f : {st.brightness, st.cushion, st.height, st.scale, st.light_x, st.light_y}) {
        // Floats are hashed by bit pattern, so the smallest change gives new key bytes, and 0.0
        // and -0.0 differ too.
        k.le<std::uint32_t>(std::bit_cast<std::uint32_t>(f));
    }
    k.le<std::uint32_t>(st.show_grid ? 1 : 0);
    k.le<std::uint32_t>(pack(st.grid_color));
    k.le<std::uint32_t>(static_cast<std::uint32_t>(st.tile_style));
    if (in.has_filtered_view) {
        k.word(1);
        k.word(in.filtered_tree_id);
    } else {
        k.word(0);
    }
    // With a filtered view the tree id above stands in, and the match set leaves the key
    // unchanged.
    const bool match_present = match_set_valid(in) && !in.has_filtered_view;
    k.word(match_present ? 1 : 0);
    if (match_present) k.word(in.match_set_id);
    return siphash13(k.bytes);
}

// --- colour and match functions ----------------------------------------------

Rgba marker_colour(const TileLookInputs& in) {
    constexpr Rgba kFallback{255, 214, 90, 255};
    if (in.mode != ColourMode::Type || !in.match_set || !in.ext_colours) return kFallback;
    const ExtBytes* top = nullptr;
    for (const auto& e : in.match_set->extensions) {
        // On equal byte counts the later extension wins.
        if (!top || e.bytes >= top->bytes) top = &e;
    }
    if (!top) return kFallback;
    const auto found = find_extension_colour(*in.ext_colours, top->extension);
    if (!found) return kFallback;
    auto lighten = [](std::uint8_t c) {
        // Moves each channel 12% of the way to white and truncates: 100 becomes 118.6, stored as
        // 118.
        const float v = static_cast<float>(c) + (255.0f - static_cast<float>(c)) * 0.12f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return Rgba{lighten(found->r), lighten(found->g), lighten(found->b), 255};
}

// Follows the path down the match tree, one child position per level; an empty path stays at the
// root. A child that is absent ends the walk with no marker.
std::optional<Rgba> match_marker_colour(const MatchStats& set, Rgba colour, std::span<const std::uint32_t> path,
                                        std::uint32_t first) {
    const MatchNode* node = &set.root;
    for (std::uint32_t index : path) {
        // The binary search relies on children being sorted by position.
        auto it = std::lower_bound(node->children.begin(), node->children.end(), index,
                                   [](const MatchChild& c, std::uint32_t i) { return c.position < i; });
        if (it == node->children.end() || it->position != index) return std::nullopt;
        node = &it->node;
    }
    // Requires a match at child position first or later: with last_position 4, a first of 4 gives
    // the colour and 5 gives nothing.
    if (node->count > 0 && node->last_position >= first) return colour;
    return std::nullopt;
}

TileColourCaptures colour_captures(const TileLookInputs& in) {
    TileColourCaptures c;
    c.highlight = in.highlight;
    c.duplicates = in.duplicates;
    if (in.ext_colours) c.ext_colours = *in.ext_colours;
    if (in.has_filtered_view && (in.duplicates_only || in.mode == ColourMode::Change)) c.path_map = in.filtered_index;
    c.changes = in.changes;
    c.min_size = in.min_size;
    c.max_size = in.max_size;
    c.pattern = in.pattern;
    c.categories = in.categories;
    // A filtered tree holds only the folder's files already.
    if (!in.has_filtered_view) c.folder = in.folder;
    c.duplicates_only = in.duplicates_only;
    c.filter_active = filter_active(in);
    c.mode = in.mode;
    // A zero now means the clock is read once here, so every node coloured through this snapshot
    // is aged against the same time.
    c.now = in.now != 0 ? in.now : unix_now();
    return c;
}

TileLook make_tile_look(const Settings& st, const TileLookInputs& in) {
    TileLook look;
    // Assigns only the base part of look; the remaining fields are filled in below.
    static_cast<TileLookValues&>(look) = look_values(st);
    auto captures = std::make_shared<const TileColourCaptures>(colour_captures(in));
    // The function shares ownership of the snapshot, so it stays usable after in is gone.
    look.colour_fn = std::make_shared<const TileColourFn>(
        [captures](const ScanNode& node, std::span<const std::uint32_t> path) {
            return tile_colour(*captures, node, path);
        });
    look.look_key = look_key(st, in);
    if (match_set_valid(in) && !in.duplicates_only) {
        look.match_fn = std::make_shared<const MatchFn>(
            [set = in.match_set, colour = marker_colour(in)](const ScanNode&, std::span<const std::uint32_t> path,
                                                              std::uint32_t first) {
                return match_marker_colour(*set, colour, path, first);
            });
    }
    look.cushion_height = st.height;
    look.scale_factor = st.scale;
    if (filter_active(in) || in.duplicates_only) {
        look.background = Rgba{24, 24, 24, 255};
    } else {
        look.background = st.tile_style == TileStyle::Modern ? Rgba{0, 0, 0, 255} : Rgba{45, 45, 45, 255};
    }
    return look;
}

}  // namespace quill
