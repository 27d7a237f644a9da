/*
 * Moves the playhead over one or two clips and turns their frames into display pixels. The
 * controls change the frame, direction and playing flag of PlayerState; advance_clock then moves
 * the playhead by the time passed, steer_loaders tells the caches where it stands and which way it
 * goes, and request_repaints says when to look again. The slots of the first clip set the length
 * of play. The state has no lock of its own: loader threads meet it only through the caches, the
 * LUT job through its channel.
 */
#include "media/sequence/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/memory.hpp"
#include "saved/corrections.hpp"

namespace quill {
namespace {

// Whether frame + d lies outside the slots and the end behaviour is Once.
bool at_end_for(const PlayerState& s, std::int64_t d, Ends ends) {
    if (ends != Ends::Once) return false;
    const std::int64_t next = static_cast<std::int64_t>(s.frame) + d;
    return next < 0 || next >= static_cast<std::int64_t>(s.slot_count());
}

std::uint64_t last_slot(const PlayerState& s) { return s.slot_count() == 0 ? 0 : s.slot_count() - 1; }

}  // namespace

void PlayerState::play(std::int64_t dir) {
    direction = dir < 0 ? -1 : 1;
    playing = true;
    // No part of an interval is carried over from before, and the rate is measured afresh.
    tick_time = 0;
    shown_times.clear();
}

void PlayerState::seek(std::uint64_t slot) {
    frame = std::min(slot, last_slot(*this));
    tick_time = 0;
}

void apply_transport(PlayerState& s, Transport action, Ends ends) {
    switch (action) {
        case Transport::PlayPauseButton:
        case Transport::L:
            if (s.playing && (action == Transport::PlayPauseButton || s.direction > 0)) {
                s.pause();
                return;
            }
            // Under Once, a playhead on the last slot would stop again at the first advance, so
            // play starts over from the far end.
            if (at_end_for(s, +1, ends)) s.frame = 0;
            s.play(+1);
            return;
        case Transport::Space:
            if (s.playing) {
                s.pause();
                return;
            }
            if (at_end_for(s, s.direction, ends)) s.frame = s.direction <= 0 ? last_slot(s) : 0;
            s.play(s.direction);
            return;
        case Transport::J:
            if (s.playing && s.direction < 0) {
                s.pause();
                return;
            }
            if (at_end_for(s, -1, ends)) s.frame = last_slot(s);
            s.play(-1);
            return;
        case Transport::K: s.pause(); return;
        case Transport::BackFrame: step_frames(s, -1); return;
        case Transport::OnFrame: step_frames(s, +1); return;
        case Transport::First:
            // First and Last leave `playing` alone, so play goes on from the new slot.
            s.frame = 0;
            s.tick_time = 0;
            return;
        case Transport::Last: s.seek(last_slot(s)); return;
    }
}

void step_frames(PlayerState& s, std::int64_t k) {
    s.pause();
    if (k < 0) {
        const std::uint64_t back = static_cast<std::uint64_t>(-k);
        // Frames are unsigned, so a step back past the start is cut to 0 here (frame 4, k = -10);
        // a step past the end is cut by seek.
        s.seek(s.frame > back ? s.frame - back : 0);
    } else {
        s.seek(s.frame + static_cast<std::uint64_t>(k));
    }
}

void seek_from_timeline(PlayerState& s, std::uint64_t slot) {
    s.pause();
    s.seek(slot);
}

Clip make_clip(const FrameList& list, std::uint64_t budget, std::uint32_t scale, const ClipStart& start) {
    Clip clip;
    clip.list = list;
    clip.cache = start_frame_cache(list.frames, budget, scale, start.loader, start.threads);
    return clip;
}

PlayerState new_player_state(const std::vector<FrameList>& lists, const PlayerPrefs& prefs, const ClipStart& start) {
    PlayerState state;
    const std::size_t count = std::min<std::size_t>(lists.size(), 2);
    const std::uint64_t budget = frame_memory_budget(prefs.cache_gb);
    const std::uint64_t share = count == 0 ? budget : budget / count;
    for (std::size_t i = 0; i < count; ++i) state.clips.push_back(make_clip(lists[i], share, prefs.scale, start));
    state.compare = count == 2 ? CompareMode::Wipe : CompareMode::A;
    return state;
}

PlayerState open_player_state(const std::vector<FrameList>& lists, const PlayerPrefs& prefs, const ClipStart& start) {
    PlayerState state = new_player_state(lists, prefs, start);
    if (prefs.lut) state.lut_job = start_lut_job(*prefs.lut);
    return state;
}

std::uint64_t frame_memory_budget(float cache_gb, std::optional<std::uint64_t> memory) {
    return frame_budget_bytes(cache_gb, memory);
}

std::uint64_t frame_memory_budget(float cache_gb) {
    return frame_memory_budget(cache_gb, cache_gb > 0.0f ? std::nullopt : platform::computer_memory_bytes());
}

float automatic_memory_gb(std::optional<std::uint64_t> memory) {
    if (!memory || *memory == 0) return 4.0f;
    // Whole GiB first, then a quarter: 31.4 GiB gives 31 / 4 = 7, and with under 4 GiB the result
    // is raised to 1.
    return float(std::max<std::uint64_t>(*memory / kGiB / 4, 1));
}

float memory_slider_max_gb(std::optional<std::uint64_t> memory) {
    if (!memory || *memory == 0) return 64.0f;
    return float(std::max<std::uint64_t>(std::uint64_t(double(*memory) / double(kGiB) * 0.75), 1));
}

void share_frame_budget(PlayerState& state, std::uint64_t budget) {
    if (state.clips.empty()) return;
    const std::uint64_t share = budget / state.clips.size();
    for (Clip& clip : state.clips) clip.cache->set_budget(share);
}

std::int32_t exposure_key(float exposure) {
    // NaN and values beyond the range are dealt with before the cast, which would be undefined for
    // them; 0.1234 gives 123.
    if (std::isnan(exposure)) return 0;
    const double k = std::round(double(exposure) * 1000.0);
    if (k >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (k <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(k);
}

void take_lut_answer(PlayerState& state, PlayerPrefs& prefs, TickOutcome& out) {
    if (!state.lut_job) return;
    auto answer = state.lut_job->try_recv();
    if (!answer) {
        if (state.lut_job->disconnected()) {
            state.lut_job.reset();  // the job ended without an answer
            return;
        }
        out.repaint_after_ms = out.repaint_after_ms ? std::min(*out.repaint_after_ms, 50) : 50;
        return;
    }
    state.lut_job.reset();
    if (*answer) {
        state.lut = std::move(**answer);
        state.lut_error.reset();
    } else {
        state.lut.reset();
        state.lut_error = std::move(answer->error());
        prefs.lut.reset();
    }
    // Raised on failure too, since the old LUT is gone then and pictures made with it no longer
    // fit.
    state.look_generation += 1;
}

void advance_clock(PlayerState& state, double now, const PlayerPrefs& prefs) {
    const double elapsed = state.last_tick ? now - *state.last_tick : 0.0;
    // Noted while paused too, so that ticks during a pause don't add up to one long step on
    // resuming.
    state.last_tick = now;
    if (!state.playing) return;
    const std::uint64_t n = state.slot_count();
    const double d = frame_interval_seconds(prefs.fps);
    // At most three intervals are owed after a stall: with d = 0.25 s, a gap of 2 s counts as 0.75
    // s and moves at most three slots.
    state.tick_time = std::min(state.tick_time + std::max(elapsed, 0.0), 3 * d);
    while (state.tick_time >= d) {
        std::int64_t next = static_cast<std::int64_t>(state.frame) + state.direction;
        std::int64_t new_direction = state.direction;
        if (next < 0 || next >= static_cast<std::int64_t>(n)) {
            if (prefs.ends == Ends::Loop && n > 0) {
                // The added n turns the negative remainder of a step back from slot 0 into the
                // last slot: with n = 10, -1 gives (-1 + 10) % 10 = 9.
                next = ((next % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n);
            } else if (prefs.ends == Ends::PingPong && n >= 2) {
                // The end slot isn't shown twice: from slot 4 of 5 going forward, the next is 3
                // and the direction becomes -1. That needs at least two slots.
                next = static_cast<std::int64_t>(state.frame) - state.direction;
                new_direction = -state.direction;
            } else {
                state.playing = false;
                break;
            }
        }
        bool hold = false;
        for (const Clip& clip : state.clips) {
            const FrameState st = clip.cache->status(clip.slot_for(static_cast<std::uint64_t>(next))).state;
            // Each clip must be done with its slot before play moves on. A missing or failed frame
            // doesn't hold it, or one gap would stop play for good.
            if (st == FrameState::Loading || st == FrameState::Waiting) hold = true;
        }
        if (hold) {
            // Held at a ping-pong turn: the loaders read around the playhead
            // in the new direction, else the frame waited for would be the
            // one they keep for last and play would never go on.
            state.direction = new_direction;
            // Just one interval stays owed, so the awaited frame is taken at the first tick that
            // finds it loaded, and the wait isn't made up for by rushing ahead.
            state.tick_time = d;
            break;
        }
        state.frame = static_cast<std::uint64_t>(next);
        state.direction = new_direction;
        state.tick_time -= d;
        // One entry for each advance; those over a second old are dropped below, which leaves the
        // window that rate_reached measures.
        state.shown_times.push_back(now);
    }
    while (!state.shown_times.empty() && now - state.shown_times.front() > 1.0) state.shown_times.pop_front();
}

void steer_loaders(PlayerState& state) {
    for (Clip& clip : state.clips) clip.cache->set_playhead(clip.slot_for(state.frame), state.direction);
}

void request_repaints(const PlayerState& state, TickOutcome& out) {
    if (state.playing) {
        out.repaint_now = true;
        return;
    }
    for (const Clip& clip : state.clips) {
        // A paused player still has to show a frame once a loader finishes it, so it looks again
        // within 100 ms while one is being read.
        if (clip.cache->loading_count() > 0) {
            out.repaint_after_ms = out.repaint_after_ms ? std::min(*out.repaint_after_ms, 100) : 100;
            return;
        }
    }
}

void display_pixels(PlayerState& state, const Frame& frame, View view, std::vector<std::uint8_t>& out) {
    const float e = std::exp2(state.exposure);
    // The LUT takes the place of the view and its table; exposure reaches it as a factor, +1
    // giving 2 and -1 giving 0.5.
    if (state.lut) {
        display_frame_by_lut(frame, *state.lut, e, out);
        return;
    }
    const View resolved = view == View::Auto ? auto_view(frame.encoding) : view;
    const DisplayTableKey key{resolved, exposure_key(state.exposure)};
    if (state.display_tables.size() >= 17) state.display_tables.clear();
    auto& table = state.display_tables[key];
    if (!table) table = build_display_table(resolved, e);
    display_frame_by_table(frame, *table, out);
}

std::vector<std::uint8_t> display_pixels(PlayerState& state, const Frame& frame, View view) {
    std::vector<std::uint8_t> out;
    display_pixels(state, frame, view, out);
    return out;
}

std::optional<double> rate_reached(const PlayerState& state) {
    if (!state.playing || state.shown_times.size() < 3) return std::nullopt;
    // Several advances can share one tick time, so the span is kept above zero. 25 entries over 1
    // s are 24 intervals, thus 24 frames a second.
    const double span = std::max(state.shown_times.back() - state.shown_times.front(), 0.001);
    return double(state.shown_times.size() - 1) / span;
}

}  // namespace quill
