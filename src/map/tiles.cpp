/*
 * Turns a laid-out folder tree into drawable tiles on worker threads and decides which finished
 * tile a view shows. A build is posted to a small pool with a job that shares ownership of the
 * tree, cache and colour functions; a builder walks the cushions, collects instances, labels and
 * CPU rectangles, and then renders an image or rasters a per-pixel id map. The result goes to a
 * sender, followed by a repaint request. Cancelling is cooperative: one shared atomic flag is
 * looked at before, during and after the build. Instance order is drawing order throughout, so the
 * background has to come first and highlight markers last.
 */
#include "map/tiles.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/release.hpp"
#include "base/thread.hpp"

namespace quill {

// --- marker grid -------------------------------------------------------------

namespace {

// Casting a double outside the int64 range, or NaN, is undefined behaviour, so such values are
// pinned first: NaN gives 0, and anything from 2^63 upward gives the largest key. Extreme
// coordinates therefore share the outermost cells.
std::int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

// The shifts and odd multiplier spread neighbouring cells, whose keys differ by just 1, over the
// whole hash. The arithmetic is unsigned, so it wraps without overflow trouble, also for negative
// keys.
std::size_t MarkerGrid::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// floor, not truncation, keeps cells equally wide across zero: with a cell size of 10, x = -3
// falls in cell -1 and x = 3 in cell 0, where truncation would put both in 0.
MarkerGrid::Key MarkerGrid::key_of(double x, double y) const {
    return Key{saturate_i64(std::floor(x / cell_)), saturate_i64(std::floor(y / cell_))};
}

void MarkerGrid::add(double x, double y) {
    const Key k = key_of(x, y);
    auto it = cells_.find(k);
    if (it == cells_.end()) {
        // Once the grid is full, points in new cells are dropped, while points in cells already
        // present still count toward their mean.
        if (cells_.size() >= kMaxCells) return;
        it = cells_.emplace(k, Cell{}).first;
    }
    it->second.sum_x += x;
    it->second.sum_y += y;
    it->second.count += 1;
}

std::vector<std::pair<double, double>> MarkerGrid::markers() const {
    std::vector<std::pair<double, double>> out;
    out.reserve(cells_.size());
    // One marker per occupied cell, at the mean of its points: points at x = 2 and x = 6 give a
    // marker at x = 4. The count is at least 1, because add() raises it right after creating a
    // cell. Covered cells are left out, since a match drawn there is already visible.
    for (const auto& [k, c] : cells_) {
        if (covered_.contains(k)) continue;
        out.emplace_back(c.sum_x / c.count, c.sum_y / c.count);
    }
    // Sorting makes the marker order, and with it which marker lies on top, independent of the
    // order in which the cells are iterated.
    std::sort(out.begin(), out.end());
    return out;
}

// --- building ----------------------------------------------------------------

namespace {

// Drawn for files for which the colour function returns none, and for every file when there is no
// colour function.
constexpr Rgba kHiddenColour{24, 24, 24, 255};
constexpr std::uint32_t kCancelEvery = 256;
// Limits the children looked at in one descent from a single folder cell; the count starts again
// at 0 for the next cell.
constexpr std::uint64_t kMaxExamined = 200000;
constexpr std::uint64_t kMaxCoveredCells = 80000;
// Work allowance for one folder's average colour, shared by the whole recursion below it.
constexpr int kAverageBudget = 48;
// Overviews of folders of at least this many files are walked in pieces
// side by side.
constexpr std::uint64_t kSplitFiles = 20000;

// Serves for one build: either run() drives it, or another builder's walk_in_pieces() feeds it a
// share of the cells and takes its vectors afterwards. It is not locked, so one thread at a time
// may use it.
class Builder {
public:
    // The marker grid is sized in map units so that a cell measures 24 points on screen: at 2
    // pixels per point and a scale of 4 pixels per unit, 24 * 2 / 4 = 12 units, which is 48
    // pixels. The full-path buffer starts out as the focus path and keeps it as a fixed prefix.
    explicit Builder(const TileJob& job)
        : job_(job),
          ox_(job.area.centre_x()),
          oy_(job.area.centre_y()),
          clip_{job.area.x0 - job.area.width() / 2, job.area.y0 - job.area.height() / 2,
                job.area.x1 + job.area.width() / 2, job.area.y1 + job.area.height() / 2},
          grid_(24 * job.pixels_per_point / job.scale),
          full_path_(job.focus_path),
          focus_depth_(job.focus_path.size()) {}

    std::optional<TileMessage> run(const ScanNode& focus) {
        const auto start = std::chrono::steady_clock::now();
        // About one instance per tile pixel at most; start with room for a
        // fair share of that.
        instances_.reserve(static_cast<std::size_t>(
            std::clamp(job_.area.area() * job_.scale * job_.scale / 8, 64.0, 1'000'000.0)));
        // The background must be the first instance: everything later is drawn over it, and
        // raster_tile_ids() takes a flat first instance as the limit of its box.
        instances_.push_back(instance(job_.area, Cushion{}, job_.background, kInstanceFlat, false));

        // The overview of a large folder, which the map waits for, is walked
        // on all cores; detail tiles come while the view moves and leave the
        // cores to drawing.
        if (job_.match_fn || job_.kind != TileKind::Overview || focus.files < kSplitFiles) {
            CushionWalk walk = cushion_walk();
            Cushion cushion;
            NodePath path;
            visit_cushions(walk, focus, job_.focus_rect, cushion, job_.cushion_height, path);
        } else {
            walk_in_pieces(focus);
        }
        // The flag alone is not enough, because add_cell() looks at the job's cancel state just
        // once in 256 calls and a short walk may never get there.
        if (cancelled_ || cancelled()) return std::nullopt;

        // Markers come after the whole walk, since the mean positions and covered cells are final
        // only then, and being last puts them on top.
        if (job_.match_fn) add_markers(focus);

        MapTile tile;
        tile.instances = std::make_shared<const std::vector<TileInstance>>(std::move(instances_));
        tile.labels = std::move(labels_);
        if (job_.cpu) {
            tile.image = render_cpu_tiles(job_.area, job_.scale, job_.background, job_.look, cpu_rects_);
        } else if (auto ids = raster_tile_ids(*tile.instances)) {
            tile.ids = std::make_shared<const TileIds>(std::move(*ids));
        }
        tile.id = job_.tile_id;
        tile.look_key = job_.look_key;
        tile.focus_rect = job_.focus_rect;
        tile.area = job_.area;
        tile.clip = clip_;
        tile.origin_x = ox_;
        tile.origin_y = oy_;
        tile.scale = job_.scale;
        const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
        return TileMessage{std::move(tile), job_.layer_id, ms, job_.kind};
    }

private:
    bool cancelled() const { return job_.cancel && job_.cancel->load(std::memory_order_relaxed); }

    // The callback holds this builder's address, so the walk must not outlive the builder or be
    // used after the builder moves. 1.0 / scale is the size of one tile pixel in map units.
    CushionWalk cushion_walk() {
        return CushionWalk{job_.area, [this](const MapCell& c) { return add_cell(c); }, 1.0 / job_.scale,
                           job_.cache.get(), job_.scale_factor, job_.root.get()};
    }

    // The walk of a large folder split into pieces that builders of their
    // own walk side by side; their instances, rectangles and labels are
    // then joined in the pieces' order, which is the order one walk gives.
    // Highlight markers need one grid for the whole walk and never come
    // here.
    void walk_in_pieces(const ScanNode& focus) {
        const std::size_t threads = std::max<std::size_t>(1, tbb::this_task_arena::max_concurrency());
        const CushionWalk walk = cushion_walk();
        const std::vector<CushionPiece> pieces =
            split_cushion_walk(walk, focus, job_.focus_rect, Cushion{}, job_.cushion_height, 4 * threads);
        // Runs of pieces in order, each of about the same work, one builder
        // each.
        std::vector<double> work(pieces.size());
        double total = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) total += work[k] = cushion_piece_work(pieces[k], walk.min_side);
        // The target is four runs per thread, so that a thread finishing early finds more to do.
        // With one thread and works 1, 2, 3, 10, the share is 16 / 4 = 4; runs start at pieces 0,
        // 2 and 3, which makes three builders for pieces 0-1, 2 and 3.
        const double share = total / static_cast<double>(4 * threads);
        std::vector<std::size_t> starts{0};
        double run = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // The run > 0 test lets a piece larger than the share still open or fill a run, and
            // prevents an empty run before the first piece.
            if (run > 0 && run + work[k] > share) {
                starts.push_back(k);
                run = 0;
            }
            run += work[k];
        }
        starts.push_back(pieces.size());
        std::vector<std::optional<Builder>> parts(starts.size() - 1);
        tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t g) {
            // Each task fills only its own slot, so no lock is needed. The builder is constructed
            // in place before its walk is made, which keeps the address in the walk's callback
            // valid. Part builders add no background; the one from run() already stands first.
            Builder& part = parts[g].emplace(job_);
            const CushionWalk part_walk = part.cushion_walk();
            for (std::size_t k = starts[g]; k < starts[g + 1] && !part.cancelled_; ++k) {
                // Checked for every piece as well, because each part builder counts its calls from
                // zero and could finish many small pieces before its own check falls due.
                if (cancelled()) {
                    part.cancelled_ = true;
                    break;
                }
                const CushionPiece& piece = pieces[k];
                // Path and cushion are copied since the walk takes them as changeable working
                // state, while the pieces are shared read-only between tasks.
                NodePath path = piece.path;
                if (piece.walk) {
                    Cushion cushion = piece.cushion;
                    visit_cushions(part_walk, *piece.node, piece.rect, cushion, piece.height, path);
                } else {
                    part.add_cell(MapCell{piece.node, &path, piece.rect, piece.cushion, piece.shown});
                }
            }
        });
        std::size_t instances = instances_.size(), rects = cpu_rects_.size(), labels = labels_.size();
        for (const auto& part : parts) {
            instances += part->instances_.size();
            rects += part->cpu_rects_.size();
            labels += part->labels_.size();
        }
        instances_.reserve(instances);
        cpu_rects_.reserve(rects);
        labels_.reserve(labels);
        for (auto& part : parts) {
            cancelled_ = cancelled_ || part->cancelled_;
            append(instances_, part->instances_);
            append(cpu_rects_, part->cpu_rects_);
            append(labels_, part->labels_);
            // Frees a part's buffers as soon as they are joined, so that the pieces do not all
            // stay in memory beside the joined vectors.
            part.reset();
        }
    }

    template <class T>
    static void append(std::vector<T>& to, std::vector<T>& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }

    // Coordinates are clipped and made relative to the area's centre while still double, so the
    // floats stay precise at deep zoom. The outer max turns a rectangle wholly outside the clip
    // into an empty one instead of an inverted one.
    TileInstance instance(const MapRect& r, const Cushion& c, Rgba colour, std::uint32_t flags, bool shaded) const {
        const double s = job_.scale;
        const double x0 = std::max(r.x0, clip_.x0), y0 = std::max(r.y0, clip_.y0);
        const double x1 = std::max(x0, std::min(r.x1, clip_.x1)), y1 = std::max(y0, std::min(r.y1, clip_.y1));
        TileInstance out{};
        out.rect[0] = static_cast<float>((x0 - ox_) * s);
        out.rect[1] = static_cast<float>((y0 - oy_) * s);
        out.rect[2] = static_cast<float>((x1 - ox_) * s);
        out.rect[3] = static_cast<float>((y1 - oy_) * s);
        if (shaded) {
            // The slope 2 * ax * x + bx rewritten for a pixel offset p from the centre, where x =
            // ox + p / s. With ax = -1, bx = 4, ox = 3 and s = 2 the pair is (-1, -2); at p = 2 it
            // gives -4, the same as the slope at x = 4.
            out.grad[0] = static_cast<float>(2 * c.ax / s);
            out.grad[1] = static_cast<float>(2 * c.ax * ox_ + c.bx);
            out.grad[2] = static_cast<float>(2 * c.ay / s);
            out.grad[3] = static_cast<float>(2 * c.ay * oy_ + c.by);
        }
        out.color[0] = colour.r;
        out.color[1] = colour.g;
        out.color[2] = colour.b;
        out.color[3] = colour.a;
        out.flags = flags;
        return out;
    }

    // Unlike an instance, the CPU rectangle keeps its unclipped map coordinates. Without a CPU job
    // nothing is stored.
    void push_cpu(const MapRect& r, const Cushion& c, Rgba colour, bool flat) {
        if (job_.cpu) cpu_rects_.push_back(CpuRect{r, c, colour, flat});
    }

    // The cell's path appended to the focus path, in a buffer reused per cell.
    std::span<const std::uint32_t> full_path(const NodePath& cell_path) {
        // Cutting back to the focus depth drops the previous cell's tail. The returned span points
        // into the buffer and is good only until the next call, so code that extends the buffer in
        // between has to restore it.
        full_path_.resize(focus_depth_);
        full_path_.insert(full_path_.end(), cell_path.begin(), cell_path.end());
        return full_path_;
    }

    // Handles one cell of the walk: a folder becomes an average colour or, while highlighting,
    // marker points; a file becomes a shaded rectangle, perhaps with a label. The result is false
    // only on cancelling.
    bool add_cell(const MapCell& cell) {
        if (++calls_ % kCancelEvery == 0 && cancelled()) {
            cancelled_ = true;
            return false;
        }
        const ScanNode& node = *cell.node;
        const std::span<const std::uint32_t> path = full_path(*cell.path);
        const std::uint32_t first = static_cast<std::uint32_t>(cell.shown);

        if (node.is_dir) {
            if (job_.match_fn) {
                const auto hit = (*job_.match_fn)(node, path, first);
                // While highlighting, folder cells never get an average colour; one without a
                // match leaves the background showing.
                if (!hit) return true;
                // The first hit's colour serves for every marker of the tile.
                if (!first_match_) first_match_ = *hit;
                // A folder smaller than a grid cell can yield hardly more than one marker, so its
                // centre stands for all its matches. A larger one is descended into, to place the
                // points where the matches lie.
                if (std::max(cell.rect.width(), cell.rect.height()) < grid_.cell_size()) {
                    grid_.add(cell.rect.centre_x(), cell.rect.centre_y());
                } else {
                    // full_path_ holds the cell's path; the descent extends
                    // and restores it.
                    std::uint64_t examined = 0;
                    mark_matches_below(node, cell.rect, first, full_path_, examined);
                }
                return true;
            }
            int budget = kAverageBudget;
            if (const auto avg = average_colour(node, first, full_path_, 0, budget)) {
                instances_.push_back(instance(cell.rect, cell.cushion, *avg, kInstanceAverage, true));
                if (job_.look.modern) {
                    auto darken = [](std::uint8_t c) {
                        // Rounds 80 % of the channel to the nearest value: 101 gives 80.8 and so
                        // 81. The darkened colour goes to the CPU rectangle only; the instance
                        // keeps the plain average and carries a flag instead.
                        return static_cast<std::uint8_t>(std::clamp(std::floor(0.8 * c + 0.5), 0.0, 255.0));
                    };
                    push_cpu(cell.rect, cell.cushion, Rgba{darken(avg->r), darken(avg->g), darken(avg->b), avg->a},
                             true);
                } else {
                    push_cpu(cell.rect, cell.cushion, *avg, false);
                }
            }
            return true;
        }

        const auto colour = job_.colour_fn ? (*job_.colour_fn)(node, path) : std::nullopt;
        if (!colour) {
            instances_.push_back(instance(cell.rect, Cushion{}, kHiddenColour, kInstanceFlat, false));
            push_cpu(cell.rect, cell.cushion, kHiddenColour, true);
            return true;
        }
        // Limits on size are in points, not pixels, so they look alike on all displays: 10 units
        // at scale 4 and 2 pixels per point are 20 points.
        const double to_points = job_.scale / job_.pixels_per_point;
        const double w = cell.rect.width() * to_points, h = cell.rect.height() * to_points;
        if (job_.match_fn) {
            // A match thinner than 3 points is hard to see, so it is replaced by a marker point. A
            // larger one is drawn and covers the grid cells it touches, which suppresses markers
            // there.
            if (std::min(w, h) < 3) {
                grid_.add(cell.rect.centre_x(), cell.rect.centre_y());
                return true;
            }
            cover(cell.rect);
        }
        instances_.push_back(instance(cell.rect, cell.cushion, colour->draw, 0, true));
        push_cpu(cell.rect, cell.cushion, colour->draw, false);
        if (w >= 26 && h >= 9) labels_.push_back(TileLabel{*cell.path, cell.rect});
        return true;
    }

    void cover(const MapRect& r) {
        const auto a = grid_.key_of(r.x0, r.y0), b = grid_.key_of(r.x1, r.y1);
        if (b.x < a.x || b.y < a.y) return;
        // Counted in double, because the difference of two saturated keys can overflow int64. Keys
        // (2, 3) to (4, 3) make 3 * 1 = 3 cells. A rectangle over the limit covers none, which
        // bounds the loop below.
        const double cells = (static_cast<double>(b.x) - static_cast<double>(a.x) + 1) *
                             (static_cast<double>(b.y) - static_cast<double>(a.y) + 1);
        if (cells > static_cast<double>(kMaxCoveredCells)) return;
        for (std::int64_t y = a.y; y <= b.y; ++y)
            for (std::int64_t x = a.x; x <= b.x; ++x) grid_.cover({x, y});
    }

    // Adds marker points for the matches below a folder; false once a limit
    // stops the whole descent.
    bool mark_matches_below(const ScanNode& folder, const MapRect& rect, std::uint32_t first, NodePath& path,
                            std::uint64_t& examined) {
        const Layout lay = squarify(folder, rect, 0, job_.cache.get(), job_.root.get());
        const double c = grid_.cell_size();
        const MapRect& area = job_.area;
        for (std::size_t i = first; i < lay.shown; ++i) {
            // Both limits end the whole descent, not just this folder: false is passed up through
            // every level. The points added so far remain.
            if (examined > kMaxExamined - 1 || grid_.size() > MarkerGrid::kMaxCells - 1) return false;
            ++examined;
            const MapRect& r = lay[i];
            if (!area.overlaps(r)) continue;
            const double d = std::max(r.width(), r.height());
            // A small child whose grid cell is already occupied would add no new marker, so the
            // costlier colour and match calls are skipped.
            if (d < c && grid_.holds(grid_.key_of(r.centre_x(), r.centre_y()))) continue;
            const ScanNode& child = folder.children[i];
            path.push_back(static_cast<std::uint32_t>(i));
            bool go_on = true;
            if (!child.is_dir) {
                // A file counts as a match when the colour function gives it a colour, that is,
                // when no filter hides it.
                if (job_.colour_fn && (*job_.colour_fn)(child, path)) grid_.add(r.centre_x(), r.centre_y());
            } else if ((*job_.match_fn)(child, path, 0)) {
                if (d >= c) go_on = mark_matches_below(child, r, 0, path, examined);
                else grid_.add(r.centre_x(), r.centre_y());
            }
            // Taken off before the early return, so that the caller's path is restored also when a
            // limit stops the descent.
            path.pop_back();
            if (!go_on) return false;
        }
        return true;
    }

    // Mean colour of up to eight children from the given index, weighted by size. Sizes 300 and
    // 100 with red 200 and 80 give (60000 + 8000) / 400 = 170. Children without a colour add no
    // weight; if none has one, the result is none.
    std::optional<Rgba> average_colour(const ScanNode& folder, std::uint32_t first, NodePath& path, int depth,
                                       int& budget) {
        const auto& ch = folder.children;
        if (first >= ch.size() || budget == 0 || ch[first].size == 0) return std::nullopt;
        --budget;
        std::size_t end = first;
        // The children are paid for before any is descended into, so a deep first subfolder cannot
        // use up its siblings' share. A full first level costs 1 + 8 of the 48 and leaves 39 for
        // everything below. The run ends at the first child of size zero.
        while (end < ch.size() && end < std::size_t{first} + 8 && ch[end].size != 0 && budget > 0) {
            --budget;
            ++end;
        }
        double weight = 0, r = 0, g = 0, b = 0;
        for (std::size_t i = first; i < end; ++i) {
            const ScanNode& child = ch[i];
            path.push_back(static_cast<std::uint32_t>(i));
            std::optional<Rgba> c;
            if (!child.is_dir) {
                if (job_.colour_fn) {
                    if (auto tc = (*job_.colour_fn)(child, path)) c = tc->draw;
                }
            } else if (depth <= 3) {
                c = average_colour(child, 0, path, depth + 1, budget);
            }
            path.pop_back();
            if (!c) continue;
            const double w = static_cast<double>(child.size);
            weight += w;
            r += w * c->r;
            g += w * c->g;
            b += w * c->b;
        }
        if (!(weight > 0)) return std::nullopt;
        auto mean = [weight](double v) { return static_cast<std::uint8_t>(std::clamp(v / weight, 0.0, 255.0)); };
        return Rgba{mean(r), mean(g), mean(b), 255};
    }

    // Called only when a match function is set. Matches found as files alone leave first_match_
    // empty, so the focus folder is asked for the colour, and white is the last resort.
    void add_markers(const ScanNode& focus) {
        Rgba colour{255, 255, 255, 255};
        if (first_match_) {
            colour = *first_match_;
        } else if (auto hit = (*job_.match_fn)(focus, job_.focus_path, 0)) {
            colour = *hit;
        }
        // Half the side of a marker in map units, making a square of 5 points: at 2 pixels per
        // point and scale 4 it is 1.25 units, so the square spans 10 pixels.
        const double h = 2.5 * job_.pixels_per_point / job_.scale;
        for (const auto& [x, y] : grid_.markers()) {
            const MapRect sq{x - h, y - h, x + h, y + h};
            instances_.push_back(instance(sq, Cushion{}, colour, kInstanceFlat, false));
            push_cpu(sq, Cushion{}, colour, true);
        }
    }

    // Held by reference, so the job must outlive the builder; the part builders refer to the same
    // job.
    const TileJob& job_;
    const double ox_, oy_;
    // The area widened by half its size on each side: 0 to 100 becomes -50 to 150.
    const MapRect clip_;
    MarkerGrid grid_;
    NodePath full_path_;
    const std::size_t focus_depth_;
    std::vector<TileInstance> instances_;
    std::vector<CpuRect> cpu_rects_;
    std::vector<TileLabel> labels_;
    std::optional<Rgba> first_match_;
    std::uint64_t calls_ = 0;
    bool cancelled_ = false;
};

}  // namespace

// Each id is the index of the topmost instance at that pixel plus 1, leaving 0 for pixels no
// instance reaches. Rectangles become pixel spans, the spans are listed by groups of 16 rows, and
// the groups are filled in parallel, later instances overwriting earlier ones.
std::optional<TileIds> raster_tile_ids(std::span<const TileInstance> instances, double max_pixels,
                                       std::uint32_t max_side) {
    // The box starts inverted, so with no usable instance the width stays negative and the size
    // check below returns none.
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
    for (const TileInstance& t : instances) {
        // Written as negated comparisons so that a rectangle with a NaN edge is skipped along with
        // the empty ones.
        if (!(t.rect[2] > t.rect[0]) || !(t.rect[3] > t.rect[1])) continue;
        x0 = std::min(x0, t.rect[0]);
        y0 = std::min(y0, t.rect[1]);
        x1 = std::max(x1, t.rect[2]);
        y1 = std::max(y1, t.rect[3]);
    }
    // Instances may reach past the tile's area up to the clip; the flat first one cuts the box
    // back so that no ids are spent out there.
    if (!instances.empty() && (instances.front().flags & kInstanceFlat)) {
        const float* r = instances.front().rect;
        x0 = std::max(x0, r[0]);
        y0 = std::max(y0, r[1]);
        x1 = std::min(x1, r[2]);
        y1 = std::min(y1, r[3]);
    }
    x0 = std::floor(x0);
    y0 = std::floor(y0);
    x1 = std::ceil(x1);
    y1 = std::ceil(y1);
    const double w = static_cast<double>(x1) - x0, h = static_cast<double>(y1) - y0;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || max_side == 0 || !(max_pixels >= 1))
        return std::nullopt;
    const double side = max_side;
    // Ids per pixel, at most 1, lowered until both limits hold. A box of 4000 by 1000 with a side
    // limit of 2000 and a million pixels gives min(1, 0.5, 2, 0.5) = 0.5, and so 2000 by 500 ids.
    const double texel = std::min({1.0, side / w, side / h, std::sqrt(max_pixels / (w * h))});
    TileIds out;
    out.width = static_cast<std::uint32_t>(std::clamp(std::ceil(w * texel), 1.0, side));
    out.height = static_cast<std::uint32_t>(std::clamp(std::ceil(h * texel), 1.0, side));
    out.box[0] = x0;
    out.box[1] = y0;
    out.box[2] = x1;
    out.box[3] = y1;
    out.texel = static_cast<float>(texel);
    out.ids.assign(static_cast<std::size_t>(out.width) * out.height, 0);

    // The pixels whose centres lie in each rectangle: from the first centre
    // at or past the low edge to the first at or past the high edge.
    struct Span {
        std::uint32_t x0, y0, x1, y1;
    };
    auto edge = [&](double v, double origin, std::uint32_t limit) {
        // A span from 2.3 to 4.6 at texel 1 becomes 2 up to 5, the pixels with centres 2.5, 3.5
        // and 4.5. Rectangles sharing an edge get the same number for it, so they neither overlap
        // nor leave a gap. Values below the box, and NaN, become 0.
        const double c = std::ceil((v - origin) * texel - 0.5);
        if (!(c > 0)) return std::uint32_t{0};
        return c >= limit ? limit : static_cast<std::uint32_t>(c);
    };
    std::vector<Span> spans(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const float* r = instances[i].rect;
        spans[i] = Span{edge(r[0], x0, out.width), edge(r[1], y0, out.height), edge(r[2], x0, out.width),
                        edge(r[3], y0, out.height)};
    }
    // Each group of rows lists, in drawing order, the instances that reach
    // it; the groups are then filled side by side.
    constexpr std::uint32_t kRows = 16;
    const std::uint32_t groups = (out.height + kRows - 1) / kRows;
    // Counts go one place to the right, so that the running sum turns them into start offsets:
    // counts 2, 0, 3 become 0, 2, 2, 5, and group g owns the entries from first[g] up to first[g +
    // 1].
    std::vector<std::uint32_t> first(static_cast<std::size_t>(groups) + 1, 0);
    auto group_range = [&](const Span& s) {
        // The end is rounded up: rows 20 to 40 reach groups 1 and 2. Spans with no rows or columns
        // must be left out in both passes alike, or the offsets would not fit the entries.
        return std::pair<std::uint32_t, std::uint32_t>{s.y0 / kRows, (s.y1 + kRows - 1) / kRows};
    };
    for (const Span& s : spans) {
        if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
        const auto [g0, g1] = group_range(s);
        for (std::uint32_t g = g0; g < g1; ++g) ++first[g + 1];
    }
    for (std::uint32_t g = 0; g < groups; ++g) first[g + 1] += first[g];
    std::vector<std::uint32_t> listed(first.back());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    // Going through the instances in order keeps each group's list in drawing order, on which the
    // overwriting relies.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
        const auto [g0, g1] = group_range(s);
        for (std::uint32_t g = g0; g < g1; ++g) listed[next[g]++] = static_cast<std::uint32_t>(i);
    }
    // Rows [band0, band1) of group g.
    auto fill_group = [&](std::uint32_t g, std::uint32_t band0, std::uint32_t band1) {
        // A band may begin or end inside a group. Limiting the rows to the band lets two threads
        // fill the same group without writing the same row.
        const std::uint32_t row0 = std::max(g * kRows, band0), row1 = std::min({out.height, g * kRows + kRows, band1});
        for (std::uint32_t k = first[g]; k < first[g + 1]; ++k) {
            const Span& s = spans[listed[k]];
            const std::uint32_t id = listed[k] + 1;
            for (std::uint32_t y = std::max(s.y0, row0); y < std::min(s.y1, row1); ++y) {
                std::uint32_t* row = out.ids.data() + static_cast<std::size_t>(y) * out.width;
                std::fill(row + s.x0, row + s.x1, id);
            }
        }
    };
    for_each_band(out.height, out.ids.size() + listed.size() * 4, [&](std::uint32_t band0, std::uint32_t band1) {
        for (std::uint32_t g = band0 / kRows; g * kRows < band1; ++g) fill_group(g, band0, band1);
    });
    return out;
}

// Returns none for a missing tree, a cancelled job, a scale that cannot be divided by, or a focus
// path that does not exist in this tree. An empty path means the root itself.
std::optional<TileMessage> build_tile(const TileJob& job) {
    if (!job.root || (job.cancel && job.cancel->load(std::memory_order_relaxed))) return std::nullopt;
    if (!(job.scale > 0) || !std::isfinite(job.scale)) return std::nullopt;
    const ScanNode* node = job.root.get();
    for (std::uint32_t i : job.focus_path) {
        if (i >= node->children.size()) return std::nullopt;
        node = &node->children[i];
    }
    return Builder(job).run(*node);
}

void run_tile_job(const TileJob& job, const Sender<TileMessage>& sender, const std::function<void()>& repaint) {
    auto msg = build_tile(job);
    if (!msg) return;
    // A build superseded just after its last check is dropped here instead of being sent. A
    // repaint is asked for only when the send succeeded.
    if (job.cancel && job.cancel->load(std::memory_order_relaxed)) return;
    if (sender.send(std::move(*msg)) && repaint) repaint();
}

// --- the pool ----------------------------------------------------------------

namespace {

// A fixed set of detached workers. Superseded builds are cancelled by
// their map view and return at their next check, so fast zooming never
// piles up threads. Never destroyed: workers may still wait on it at exit.
// When the system starts no thread at all, builds run on the caller.
class TilePool {
public:
    // When a thread cannot be started, the pool goes on with those it has.
    explicit TilePool(std::size_t threads) {
        for (std::size_t i = 0; i < threads; ++i) {
            try {
                spawn_detached("vornik-tiles", [this] { work(); });
                ++threads_;
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    void post(std::function<void()> fn) {
        // Run on the caller, the build is finished when post() returns and never appears in the
        // unfinished count.
        if (threads_ == 0) {
            fn();
            return;
        }
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(fn));
            ++unfinished_;
        }
        wake_.notify_one();
    }
    std::size_t threads() const { return threads_; }
    std::size_t unfinished() {
        std::lock_guard guard(lock_);
        return unfinished_;
    }

private:
    void work() {
        const auto queued = [this] { return !queue_.empty(); };
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock guard(lock_);
                // The worker that just ended a build has set the flag itself, so it comes round to
                // the timed wait. With nothing to trim, workers sleep without a timeout and cause
                // no wakeups.
                if (!trim_pending_) {
                    wake_.wait(guard, queued);
                } else if (!wake_.wait_for(guard, kTrimAfterIdle, queued)) {
                    // No build came for a while after the last one: the
                    // buffers the builds let go go back to the system, once
                    // for the whole pool.
                    if (!trim_pending_) continue;
                    trim_pending_ = false;
                    // Released before the trim so that posting and the other workers are not held
                    // up by it.
                    guard.unlock();
                    return_free_pages();
                    continue;
                }
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
            fn = nullptr;  // what the build held goes before it counts as ended
            std::lock_guard guard(lock_);
            trim_pending_ = true;
            --unfinished_;
        }
    }
    // How long the pool stays idle after a build before it trims the heap.
    static constexpr std::chrono::milliseconds kTrimAfterIdle{300};
    bool trim_pending_ = false;  // a build ended since the last trim
    // Changed only in the constructor, which is why it is read without the lock.
    std::size_t threads_ = 0;
    std::size_t unfinished_ = 0;  // builds posted and not yet ended
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

TilePool& tile_pool() {
    static TilePool* pool = [] {
        // hardware_concurrency() may return 0 when the count is unknown. Half the cores, between 2
        // and 8, are used: 4 cores give 2 workers, 12 give 6 and 32 give 8.
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        return new TilePool(std::clamp<std::size_t>(cores / 2, 2, 8));
    }();
    return *pool;
}

}  // namespace

// The first call of this or of any other function using the pool starts the workers.
std::size_t tile_pool_threads() { return tile_pool().threads(); }

std::size_t unfinished_tile_builds() { return tile_pool().unfinished(); }

TileBuild spawn_tile_build(TileKind kind, std::uint64_t tile_id, const MapRect& focus_rect, double scale,
                           const MapRect& area, NodePath focus_path, std::uint64_t layer_id, const TileContext& ctx) {
    // Shared by the job and the returned handle: setting it through the handle makes the build
    // stop at its next check, and it stays valid whichever side goes first.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<TileJob>();
    job->focus_path = std::move(focus_path);
    job->look = ctx.look;
    job->colour_fn = ctx.colour_fn;
    job->look_key = ctx.look_key;
    job->match_fn = ctx.match_fn;
    job->cushion_height = ctx.cushion_height;
    job->scale_factor = ctx.scale_factor;
    job->background = ctx.background;
    job->root = ctx.root;
    job->cache = ctx.cache;
    job->cancel = cancel;
    job->layer_id = layer_id;
    job->tile_id = tile_id;
    job->focus_rect = focus_rect;
    job->area = area;
    job->scale = scale;
    job->pixels_per_point = ctx.pixels_per_point;
    job->kind = kind;
    job->cpu = ctx.cpu;
    // The closure owns the job and copies of the sender and repaint function, so nothing refers
    // back to the context after this call. The repaint function normally runs on a worker thread.
    tile_pool().post([job, sender = ctx.sender, repaint = ctx.repaint] { run_tile_job(*job, sender, repaint); });
    return TileBuild{std::move(cancel), tile_id, ctx.look_key, focus_rect, area, scale};
}

// --- choosing ----------------------------------------------------------------

ChosenTiles choose_tiles(const LayerTiles& layer, const MapRect& visible, double viewport_px, std::uint64_t key) {
    const MapTile* o = layer.overview;
    const MapTile* d = layer.detail;
    // Screen pixels per map unit now in view. An empty view gives 0, which fails the zoom tests
    // below and leads to the overview.
    const double s = visible.width() > 0 ? viewport_px / visible.width() : 0;
    const MapRect& f = layer.focus_rect;
    // Only the part of the view inside the focus rectangle has to be covered; beyond it there is
    // nothing to draw.
    const MapRect v{std::max(visible.x0, f.x0), std::max(visible.y0, f.y0), std::min(visible.x1, f.x1),
                    std::min(visible.y1, f.y1)};

    auto only_overview = [&] {
        ChosenTiles out;
        if (o) out.draw = {o};
        out.label_tile = o;
        return out;
    };
    if (!d) return only_overview();
    // A detail tile with the current key, or with no overview to replace it, is judged by zoom
    // alone: at detail scale 10 it is dropped once the view falls below 6. An outdated detail tile
    // also gives way to an overview that has the current key; if both are outdated, zoom decides
    // again.
    if (!o || d->look_key == key) {
        if (s < 0.6 * d->scale) return only_overview();
    } else if (o->look_key == key || s < 0.6 * d->scale) {
        return only_overview();
    }
    // A detail tile laid out for another focus rectangle would not line up with this layer.
    if (!(d->focus_rect == f) || !d->area.overlaps(v)) return only_overview();
    ChosenTiles out;
    if (!o) {
        out.draw = {d};
        out.label_tile = d;
        return out;
    }
    // The detail tile has to be more than 10 % finer than the overview to be worth using.
    if (d->scale > 1.1 * o->scale) {
        const bool covers = d->area.x0 <= v.x0 && d->area.y0 <= v.y0 && d->area.x1 >= v.x1 && d->area.y1 >= v.y1;
        if (covers) {
            out.draw = {d};
            out.label_tile = d;
        } else {
            // The overview fills what the detail tile does not reach. Labels then come from the
            // overview alone, so that no name is shown twice.
            out.draw = {o, d};
            out.label_tile = o;
        }
        return out;
    }
    return only_overview();
}

std::optional<RectAndCushion> rect_of_path_below(const ScanNode& folder, const MapRect& folder_rect,
                                                 std::span<const std::uint32_t> path, std::size_t first,
                                                 double cushion_height, double scale_factor) {
    // subspan() with a start past the end is undefined behaviour. A start equal to the length is
    // allowed and passes on an empty path.
    if (first > path.size()) return std::nullopt;
    return rect_of_path(folder, folder_rect, path.subspan(first), cushion_height, scale_factor);
}

}  // namespace quill
