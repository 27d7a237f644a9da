#pragma once
// A sound played in the preview, on a "vornik-play" thread that decodes it
// and feeds the audio device, so the interface never waits for either. The
// interface sends Play, Pause and Seek and reads a shared state; dropping
// the player ends the thread, which closes the device.
#include <atomic>
#include <optional>
#include <memory>
#include <string>
#include <variant>

#include "base/channel.hpp"
#include "media/sound.hpp"

namespace quill {

struct SoundPlay {};
struct SoundPause {};
struct SoundSeek {
    double seconds = 0;
};
using SoundCommand = std::variant<SoundPlay, SoundPause, SoundSeek>;

struct SoundPlayer {
    Sender<SoundCommand> commands;
    std::string item_path;  // the item shown when it was started
    std::shared_ptr<SoundState> state;
    std::uint64_t id = 0;   // one number per player in a run, from 0

    // Starts the thread for the local file and sends Play.
    static SoundPlayer start(const std::string& path_to_play, std::string item_path);
    SoundStatus status() const { return state->status(); }
    void send(SoundCommand c) const { commands.send(c); }
};

// The number the next player gets.
std::uint64_t next_sound_player_id();

// The sound's row: the Play/Pause button, the seek slider and the time;
// true while the sound plays (the caller repaints after 200 ms).
bool sound_controls(std::optional<SoundPlayer>& slot, const std::string& path_to_play, const std::string& item_path,
                    float x, float y, float width, float height, bool dark);

}  // namespace quill
