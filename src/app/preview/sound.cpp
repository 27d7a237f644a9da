/*
 * Plays one local file on a thread of its own and draws the row that controls it. The interface
 * sends commands down a channel; the thread decodes into the device's queue and writes mode,
 * position, length or an error to the SoundState both sides hold, which the row reads anew each
 * frame. A press therefore shows only once the thread has updated that state. Dropping the player
 * disconnects the channel, and that ends the loop and closes the device.
 */
#include "app/preview/sound.hpp"

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/preview/preview_math.hpp"
#include "base/thread.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"

namespace quill {
namespace {

std::atomic<std::uint64_t> g_player_ids{0};

constexpr double kQueueAhead = 0.25;  // seconds of sound kept in the device's queue

// The thread's body: decodes and queues while playing; answers commands;
// refreshes the shared state at least every 150 ms.
void play_loop(Receiver<SoundCommand> rx, std::string path, std::shared_ptr<SoundState> state) {
    // Opening happens here, off the interface's thread. A failure before the loop leaves its
    // sentence in the state and ends the thread.
    auto decoder = SoundDecoder::open(path);
    if (!decoder) {
        state->set_error(fmt::format("This sound couldn't be played ({}).", decoder.error()));
        return;
    }
    auto& dec = **decoder;
    state->set_length(dec.length());
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        state->set_error(fmt::format("This sound couldn't be played ({}).", SDL_GetError()));
        return;
    }
    // want has no callback, which puts SDL in queue mode, and with no allowed changes SDL converts
    // from this format itself, so have needn't be read. The device opens paused; Play unpauses it.
    SDL_AudioSpec want{}, have{};
    want.freq = SoundDecoder::kRate;
    want.format = AUDIO_F32SYS;
    want.channels = SoundDecoder::kChannels;
    want.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        state->set_error(fmt::format("This sound couldn't be played ({}).", SDL_GetError()));
        return;
    }
    const double bytes_per_second = double(SoundDecoder::kRate) * SoundDecoder::kChannels * sizeof(float);
    bool playing = false, at_end = false;
    std::vector<float> chunk;
    auto queued_seconds = [&] { return SDL_GetQueuedAudioSize(device) / bytes_per_second; };
    auto fill = [&] {
        // Reads until the queue holds a quarter second, so the last read may overshoot it. A read
        // of nothing marks the end, and only restart_at clears that mark.
        while (!at_end && queued_seconds() < kQueueAhead) {
            chunk.clear();
            if (dec.read(chunk, 4096) == 0) {
                at_end = true;
                break;
            }
            SDL_QueueAudio(device, chunk.data(), static_cast<Uint32>(chunk.size() * sizeof(float)));
        }
    };
    auto restart_at = [&](double s) {
        // Without the clear, what was queued from the old place would still be heard first.
        SDL_ClearQueuedAudio(device);
        dec.seek(s);
        at_end = false;
    };
    for (;;) {
        // Wait for a command for at most 150 ms, topping the queue up meanwhile.
        std::optional<SoundCommand> cmd;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        bool closed = false;
        // Waiting commands are taken before the disconnect is looked at. Running out of time
        // leaves cmd empty and falls through to the state update.
        while (!(cmd = rx.try_recv())) {
            if (rx.disconnected()) {
                closed = true;
                break;
            }
            if (playing) fill();
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (closed) break;
        if (cmd) {
            if (std::holds_alternative<SoundPlay>(*cmd)) {
                if (state->status().ended) restart_at(0);
                playing = true;
                // Queued before the device is unpaused, so it starts with sound rather than
                // silence.
                fill();
                SDL_PauseAudioDevice(device, 0);
                state->played(std::nullopt);
            } else if (std::holds_alternative<SoundPause>(*cmd)) {
                playing = false;
                SDL_PauseAudioDevice(device, 1);
            } else if (auto* seek = std::get_if<SoundSeek>(&*cmd)) {
                restart_at(std::isfinite(seek->seconds) ? std::max(seek->seconds, 0.0) : 0.0);
                if (playing) fill();
            }
        }
        // The state as the device stands now.
        const double position = std::max(0.0, dec.position() - queued_seconds());
        // The decoder runs ahead of what is heard, hence the subtraction above: decoded up to 10 s
        // with 0.25 s queued is 9.75 s.
        std::string_view mode = "paused";
        // The decoder's end isn't the sound's end: what is queued must play out first.
        if (playing && at_end && SDL_GetQueuedAudioSize(device) == 0) {
            mode = "stopped";
            playing = false;
            SDL_PauseAudioDevice(device, 1);
        } else if (playing) {
            mode = "playing";
        }
        state->update(mode, position);
    }
    SDL_CloseAudioDevice(device);
}

}  // namespace

std::uint64_t next_sound_player_id() { return g_player_ids.load(); }

SoundPlayer SoundPlayer::start(const std::string& path_to_play, std::string item_path) {
    auto [tx, rx] = make_channel<SoundCommand>();
    SoundPlayer p{std::move(tx), std::move(item_path), std::make_shared<SoundState>(), g_player_ids.fetch_add(1)};
    try {
        // The closure isn't mutable, so a receiver captured by value would be const and couldn't
        // be moved out; through the pointer it can.
        auto held = std::make_shared<Receiver<SoundCommand>>(std::move(rx));
        spawn_detached("vornik-play", [held, path = path_to_play, state = p.state] {
            play_loop(std::move(*held), path, state);
        });
    } catch (...) {
        // No thread: the state stays as it began.
    }
    // The channel keeps this Play until the thread has opened the file and the device.
    p.send(SoundPlay{});
    return p;
}

bool sound_controls(std::optional<SoundPlayer>& slot, const std::string& path_to_play, const std::string& item_path,
                    float x, float y, float width, float height, bool dark) {
    const ImU32 weak = dark ? IM_COL32(150, 153, 161, 255) : IM_COL32(95, 100, 109, 255);
    // One copy serves the whole row, so the thread's updates can't make the button and the time
    // disagree within a frame.
    const SoundStatus st = slot ? slot->status() : SoundStatus{};
    float left = x, w = width;
    // Until a length is known the row is 130 points wide and centred: x = 0 and width = 300 put it
    // at 85.
    if (!st.length) {
        left = x + width / 2 - 65;
        w = 130;
    }
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    ImGui::BeginGroup();
    const std::string button = gui::label(st.playing ? "⏸ Pause" : "▶ Play");
    const bool pressed = ImGui::Button(button.c_str());
    gui::note_last_item(gui::DrawSource::Preview, button);
    if (pressed) {
        // A filled slot is reused whatever its item_path, so the caller must empty it before
        // another item's sound can start.
        if (!slot) slot = SoundPlayer::start(path_to_play, item_path);
        else if (st.playing) slot->send(SoundPause{});
        else slot->send(SoundPlay{});
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Play the sound here");
    if (st.error) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, weak);
        ImGui::TextUnformatted(st.error->c_str());
        gui::note_last_item(gui::DrawSource::Preview, *st.error);
        ImGui::PopStyleColor();
        ImGui::EndGroup();
        return false;
    }
    const std::string time = st.length ? fmt::format("{} / {}", sound_time_text(st.position), sound_time_text(*st.length))
                                       : sound_time_text(st.position);
    if (st.length && *st.length > 0 && slot) {
        ImGui::SameLine();
        float value = static_cast<float>(std::min(st.position, *st.length));
        ImGui::SetNextItemWidth(std::max(w - 90.0f - ImGui::GetItemRectSize().x, 40.0f));
        ImGui::SliderFloat("##seek", &value, 0.0f, static_cast<float>(*st.length), "");
        // Seeks on release (a plain click included); nothing while dragging.
        if (ImGui::IsItemDeactivated()) slot->send(SoundSeek{value});
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    ImGui::TextUnformatted(time.c_str());
    gui::note_last_item(gui::DrawSource::Preview, time);
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    (void)height;
    return st.playing;
}

}  // namespace quill
