#include "media/sound.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace quill {

void SoundState::set_error(std::string text) {
    std::lock_guard g(lock_);
    s_.error = std::move(text);
}
void SoundState::set_length(std::optional<double> seconds) {
    std::lock_guard g(lock_);
    s_.length = seconds;
}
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
    if (mode == "stopped" && s_.length && s_.position >= *s_.length - 0.3) s_.ended = true;
}
SoundStatus SoundState::status() const {
    std::lock_guard g(lock_);
    return s_;
}

struct SoundDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool at_end = false;
    std::vector<float> carry;  // converted frames not yet handed out
    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {
std::string av_text(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}
}  // namespace

std::expected<std::unique_ptr<SoundDecoder>, std::string> SoundDecoder::open(const std::string& path) {
    std::unique_ptr<SoundDecoder> d(new SoundDecoder);
    d->impl_ = std::make_unique<Impl>();
    Impl& m = *d->impl_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The path goes to the demuxer as it is, behind the file protocol.
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&m.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(av_text(rc));
    if ((rc = avformat_find_stream_info(m.format, nullptr)) < 0) return std::unexpected(av_text(rc));
    const AVCodec* codec = nullptr;
    m.stream = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m.stream < 0 || !codec) return std::unexpected(std::string("no sound in the file"));
    m.codec = avcodec_alloc_context3(codec);
    if (!m.codec) return std::unexpected(std::string("out of memory"));
    avcodec_parameters_to_context(m.codec, m.format->streams[m.stream]->codecpar);
    if ((rc = avcodec_open2(m.codec, codec, nullptr)) < 0) return std::unexpected(av_text(rc));
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in_layout;
    if (m.codec->ch_layout.nb_channels > 0) av_channel_layout_copy(&in_layout, &m.codec->ch_layout);
    else av_channel_layout_default(&in_layout, 2);
    rc = swr_alloc_set_opts2(&m.swr, &out_layout, AV_SAMPLE_FMT_FLT, kRate, &in_layout, m.codec->sample_fmt,
                             m.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    if (rc < 0 || swr_init(m.swr) < 0) return std::unexpected(std::string("the sound's format can't be converted"));
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    return d;
}

SoundDecoder::~SoundDecoder() = default;

std::optional<double> SoundDecoder::length() const {
    const AVStream* s = impl_->format->streams[impl_->stream];
    if (s->duration > 0 && s->time_base.den > 0) return s->duration * av_q2d(s->time_base);
    if (impl_->format->duration > 0) return static_cast<double>(impl_->format->duration) / AV_TIME_BASE;
    return std::nullopt;
}

std::size_t SoundDecoder::read(std::vector<float>& out, std::size_t frames) {
    Impl& m = *impl_;
    std::size_t given = 0;
    auto hand_out = [&] {
        const std::size_t n = std::min(frames - given, m.carry.size() / kChannels);
        out.insert(out.end(), m.carry.begin(), m.carry.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
        m.carry.erase(m.carry.begin(), m.carry.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
        given += n;
    };
    hand_out();
    while (given < frames && !m.at_end) {
        int rc = avcodec_receive_frame(m.codec, m.frame);
        if (rc == AVERROR(EAGAIN)) {
            rc = av_read_frame(m.format, m.packet);
            if (rc < 0) {
                avcodec_send_packet(m.codec, nullptr);
            } else {
                if (m.packet->stream_index == m.stream) avcodec_send_packet(m.codec, m.packet);
                av_packet_unref(m.packet);
            }
            continue;
        }
        if (rc < 0) {
            m.at_end = true;
            break;
        }
        const int room = swr_get_out_samples(m.swr, m.frame->nb_samples);
        std::vector<float> buf(static_cast<std::size_t>(std::max(room, 0)) * kChannels);
        auto* dst = reinterpret_cast<std::uint8_t*>(buf.data());
        const int got = swr_convert(m.swr, &dst, room, const_cast<const std::uint8_t**>(m.frame->extended_data),
                                    m.frame->nb_samples);
        av_frame_unref(m.frame);
        if (got > 0) m.carry.insert(m.carry.end(), buf.begin(), buf.begin() + got * kChannels);
        hand_out();
    }
    frames_out_ += given;
    return given;
}

bool SoundDecoder::seek(double seconds) {
    Impl& m = *impl_;
    if (!(seconds > 0)) seconds = 0;
    const AVStream* s = m.format->streams[m.stream];
    const auto ts = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    if (av_seek_frame(m.format, m.stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(m.codec);
    m.carry.clear();
    m.at_end = false;
    frames_out_ = static_cast<std::uint64_t>(seconds * kRate);
    return true;
}

}  // namespace quill
