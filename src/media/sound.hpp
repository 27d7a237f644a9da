#pragma once
// Sounds for the preview: the state the player thread shares with the
// interface, and a decoder (FFmpeg) that gives a file's samples as
// interleaved stereo floats at 48 kHz, from the start or from a point.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quill {

struct SoundStatus {
    std::optional<double> length;
    std::optional<std::string> error;
    double position = 0;
    bool playing = false;
    bool ended = false;
};

class SoundState {
public:
    void set_error(std::string text);
    void set_length(std::optional<double> seconds);
    // After a play command: not ended any more; a failure is kept.
    void played(const std::optional<std::string>& failure);
    // The device's mode ("playing", "paused", "stopped") and position.
    void update(std::string_view mode, std::optional<double> position);
    SoundStatus status() const;

private:
    mutable std::mutex lock_;
    SoundStatus s_;
};

class SoundDecoder {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    // Opens the file as it is named (no quoting, no protocols but files);
    // the error is the decoder's reason.
    static std::expected<std::unique_ptr<SoundDecoder>, std::string> open(const std::string& path);
    ~SoundDecoder();

    std::optional<double> length() const;
    // Appends up to `frames` frames; 0 at the end.
    std::size_t read(std::vector<float>& out, std::size_t frames);
    bool seek(double seconds);
    double position() const { return static_cast<double>(frames_out_) / kRate; }

private:
    SoundDecoder() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t frames_out_ = 0;
};

}  // namespace quill
