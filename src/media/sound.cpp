/*
 * Keeps a playback status that threads can share, and wraps the sound calls of the video and sound
 * module in an owning object. Each SoundState method works under one lock, and status() hands out
 * a copy, so a reader sees one consistent moment. SoundDecoder::open returns either a decoder with
 * a live handle or an error, which is why the other methods use the handle unchecked.
 */
#include "media/sound.hpp"

#include <cmath>

#include "media/modules/av.h"
#include "media/modules/tables.hpp"

namespace quill {

void SoundState::set_error(std::string text) {
    std::lock_guard g(lock_);
    s_.error = std::move(text);
}
void SoundState::set_length(std::optional<double> seconds) {
    std::lock_guard g(lock_);
    s_.length = seconds;
}
// Without a failure an earlier error stays as it was.
void SoundState::played(const std::optional<std::string>& failure) {
    std::lock_guard g(lock_);
    s_.ended = false;
    if (failure) s_.error = *failure;
}
void SoundState::update(std::string_view mode, std::optional<double> position) {
    std::lock_guard g(lock_);
    while (!mode.empty() && std::isspace(static_cast<unsigned char>(mode.front()))) mode.remove_prefix(1);
    while (!mode.empty() && std::isspace(static_cast<unsigned char>(mode.back()))) mode.remove_suffix(1);
    s_.playing = mode == "playing";
    if (position) s_.position = *position;
    // With a length of 10 s, stopping at 9.8 s counts as the end and stopping at 4 s does not. The
    // flag then holds until played() clears it; with no known length it is not set.
    if (mode == "stopped" && s_.length && s_.position >= *s_.length - 0.3) s_.ended = true;
}
SoundStatus SoundState::status() const {
    std::lock_guard g(lock_);
    return s_;
}

// The decoder is the video and sound module's.
struct SoundDecoder::Impl {
    const QuillAvTable* av = nullptr;
    void* sound = nullptr;
    // A failed open leaves the handle null, with nothing to close.
    ~Impl() {
        if (sound) av->sound_close(sound);
    }
};

std::expected<std::unique_ptr<SoundDecoder>, std::string> SoundDecoder::open(const std::string& path) {
    auto av = av_table();
    if (!av) return std::unexpected(av.error().message);
    std::unique_ptr<SoundDecoder> d(new SoundDecoder);
    d->impl_ = std::make_unique<Impl>();
    d->impl_->av = *av;
    char why[256] = {};
    d->impl_->sound = (*av)->sound_open(path.c_str(), why, sizeof why);
    if (!d->impl_->sound) return std::unexpected(std::string(why));
    return d;
}

SoundDecoder::~SoundDecoder() = default;

std::optional<double> SoundDecoder::length() const {
    double seconds = 0;
    if (!impl_->av->sound_length(impl_->sound, &seconds)) return std::nullopt;
    return seconds;
}

std::size_t SoundDecoder::read(std::vector<float>& out, std::size_t frames) {
    const std::size_t at = out.size();
    // Grows for the full request, then shrinks to what came: 480 frames asked and 100 given leave
    // 200 new floats.
    out.resize(at + frames * kChannels);
    const std::size_t given = impl_->av->sound_read(impl_->sound, out.data() + at, frames);
    out.resize(at + given * kChannels);
    frames_out_ += given;
    return given;
}

bool SoundDecoder::seek(double seconds) {
    // Written this way round, the test also turns NaN into 0.
    if (!(seconds > 0)) seconds = 0;
    if (!impl_->av->sound_seek(impl_->sound, seconds)) return false;
    // position() goes on from here: 1.5 s becomes frame 72000.
    frames_out_ = static_cast<std::uint64_t>(seconds * kRate);
    return true;
}

}  // namespace quill
