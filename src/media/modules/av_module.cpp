// The video and sound module: every call into FFmpeg, behind the plain
// table of av.h. Built as a library of its own that the program loads on
// first use, so that a start loads none of FFmpeg's libraries.
#include "media/modules/av.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// --- a frame near a tenth into a video, or a file's attached pictures --------

struct Deadline {
    std::chrono::steady_clock::time_point end;
};
// FFmpeg calls this again and again while it waits on input; returning 1 makes the pending open,
// seek or read fail with an error, which the callers then handle like any other failure. The
// steady clock keeps a change of the system time from moving the deadline.
int interrupt(void* opaque) { return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->end ? 1 : 0; }

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Opens the file and reads enough of it to know its streams; null on any failure. The context
// keeps a pointer to the caller's deadline, so the deadline must outlive it: callers declare the
// deadline first, and the context is then destroyed before it.
std::unique_ptr<AVFormatContext, FormatCloser> open_media(const char* path, Deadline& deadline) {
    // Allocated by hand rather than by avformat_open_input, so that the interrupt callback is
    // already in place while the file is opened and probed.
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return nullptr;
    ctx->interrupt_callback.callback = interrupt;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    // Only the file itself: a playlist or concat file must not lead the
    // demuxer to other files or to the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // With the explicit prefix, a name such as "a:b.mp4" isn't taken for a protocol called "a".
    const std::string url = std::string("file:") + path;
    const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // A failed open has already freed the context, so it is put under the owner only after this
    // point; closing it here too would free it twice.
    if (rc < 0) return nullptr;
    std::unique_ptr<AVFormatContext, FormatCloser> owned(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
    return owned;
}

// Scales and converts one decoded frame to RGBA in a single step. The room chooses the drawn size,
// which may differ from the frame's; w and h start at 0, so a room that sets neither gets no
// picture.
int draw_frame(const AVFrame* frame, QuillPictureRoom room, void* context) {
    if (frame->width <= 0 || frame->height <= 0) return 0;
    std::uint32_t w = 0, h = 0;
    std::uint8_t* pixels = room(context, static_cast<std::uint32_t>(frame->width),
                                static_cast<std::uint32_t>(frame->height), &w, &h);
    if (!pixels || w == 0 || h == 0) return 0;
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                     nullptr, nullptr);
    if (!sws) return 0;
    std::uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    // Rows are packed without padding, four bytes a pixel: a width of 320 gives a stride of 1280.
    int stride[4] = {static_cast<int>(w * 4), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    sws_freeContext(sws);
    return 1;
}

// Seeks to a key frame at or before the target, then decodes forward until a frame reaches it. The
// last frame before the target is kept as a fallback, so a video that ends or fails early still
// gives a picture if anything was decoded.
int video_frame(const char* path, QuillPictureRoom room, void* context) {
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(8)};
    auto fmt_ctx = open_media(path, deadline);
    if (!fmt_ctx) return 0;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt_ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return 0;
    AVStream* stream = fmt_ctx->streams[index];
    std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) return 0;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return 0;
    // A frame near a tenth of the way in; the start when the length is unknown.
    std::int64_t target = AV_NOPTS_VALUE;
    // The container's duration is in microseconds, the target in the stream's own units. For 100
    // s, at is 10,000,000; with a time base of 1/90000 the target becomes 900,000, moved on by the
    // stream's start time because its timestamps count from there.
    if (fmt_ctx->duration > 0) {
        const std::int64_t at = fmt_ctx->duration / 10;
        target = av_rescale_q(at, AV_TIME_BASE_Q, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
        // Decoding can only begin at a key frame, hence the backward seek. If seeking fails, the
        // target is unset and the first frame decoded is taken.
        if (av_seek_frame(fmt_ctx.get(), index, target, AVSEEK_FLAG_BACKWARD) < 0) target = AV_NOPTS_VALUE;
        else avcodec_flush_buffers(dec.get());
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> kept;
    auto draw_kept = [&] { return kept ? draw_frame(kept.get(), room, context) : 0; };
    bool draining = false;
    // The limit counts packets of every stream, not just the video's, and so bounds the work on a
    // long file whose target is never reached.
    for (int packets = 0; packets < 2000;) {
        if (!draining) {
            const int rc = av_read_frame(fmt_ctx.get(), packet.get());
            if (rc < 0) {
                draining = true;
                // A null packet tells the decoder that no more input comes, so that it gives out
                // the frames it still holds back for reordering.
                avcodec_send_packet(dec.get(), nullptr);
            } else {
                ++packets;
                if (packet->stream_index == index) avcodec_send_packet(dec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        // Empties the decoder before the next packet is sent, since it may refuse input while
        // frames are waiting. EAGAIN means it needs more; any other error, the end included,
        // settles for the kept frame.
        for (;;) {
            const int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) break;
            if (rc < 0) return draw_kept();
            const std::int64_t pts = frame->best_effort_timestamp;
            if (target == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts >= target)
                return draw_frame(frame.get(), room, context);
            // The clone is a new reference to the same pixel buffers, not a copy of them; reset
            // drops the frame kept before.
            kept.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
        // Once input has ended, the packet count no longer grows, so the loop has to be left here.
        if (draining) return draw_kept();
    }
    return draw_kept();
}

void attached_pictures(const char* path, QuillEachBytes each, void* context) {
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(8)};
    auto fmt_ctx = open_media(path, deadline);
    if (!fmt_ctx) return;
    for (unsigned i = 0; i < fmt_ctx->nb_streams; ++i) {
        const AVStream* s = fmt_ctx->streams[i];
        if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0) continue;
        // The bytes belong to the format context, which is closed when this function returns: a
        // callback that needs them later must copy them.
        if (each(context, s->attached_pic.data, static_cast<std::size_t>(s->attached_pic.size))) return;
    }
}

// --- the sound decoder ----------------------------------------------------------

struct Sound {
    // Every pointer starts null and FFmpeg's free functions accept that, so the destructor also
    // cleans up a Sound that sound_open filled only in part.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set when decoding ends or fails, or memory runs out; only a successful seek clears it.
    bool at_end = false;
    std::vector<float> carry;  // converted frames not yet handed out
    ~Sound() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

std::string av_text(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}

// Each early return goes through say, which writes the reason, cut to fit, and yields null, while
// the unique_ptr frees what was opened so far. On success the caller owns the handle and ends it
// with sound_close.
void* sound_open(const char* path, char* why, std::size_t why_size) {
    auto say = [&](const std::string& text) -> void* {
        if (why && why_size > 0) std::snprintf(why, why_size, "%s", text.c_str());
        return nullptr;
    };
    try {
        auto m = std::make_unique<Sound>();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The path goes to the demuxer as it is, behind the file protocol.
        const std::string url = std::string("file:") + path;
        int rc = avformat_open_input(&m->format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) return say(av_text(rc));
        if ((rc = avformat_find_stream_info(m->format, nullptr)) < 0) return say(av_text(rc));
        const AVCodec* codec = nullptr;
        m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m->stream < 0 || !codec) return say("no sound in the file");
        m->codec = avcodec_alloc_context3(codec);
        if (!m->codec) return say("out of memory");
        avcodec_parameters_to_context(m->codec, m->format->streams[m->stream]->codecpar);
        if ((rc = avcodec_open2(m->codec, codec, nullptr)) < 0) return say(av_text(rc));
        AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in_layout;
        if (m->codec->ch_layout.nb_channels > 0) av_channel_layout_copy(&in_layout, &m->codec->ch_layout);
        else av_channel_layout_default(&in_layout, 2);
        // Packed rather than planar floats, so both channels come interleaved in one buffer and
        // sound_read needs a single output pointer.
        rc = swr_alloc_set_opts2(&m->swr, &out_layout, AV_SAMPLE_FMT_FLT, kRate, &in_layout, m->codec->sample_fmt,
                                 m->codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        if (rc < 0 || swr_init(m->swr) < 0) return say("the sound's format can't be converted");
        m->packet = av_packet_alloc();
        m->frame = av_frame_alloc();
        if (!m->packet || !m->frame) return say("out of memory");
        return m.release();
    } catch (const std::bad_alloc&) {
        return say("out of memory");
    }
}

// Prefers the audio stream's own duration to the container's: 7,938,000 ticks at 1/44100 make 180
// s. When neither is known, seconds is left untouched.
int sound_length(void* sound, double* seconds) {
    const Sound& m = *static_cast<Sound*>(sound);
    const AVStream* s = m.format->streams[m.stream];
    if (s->duration > 0 && s->time_base.den > 0) *seconds = s->duration * av_q2d(s->time_base);
    else if (m.format->duration > 0) *seconds = static_cast<double>(m.format->duration) / AV_TIME_BASE;
    else return 0;
    return 1;
}

// Hands out what the last call left over, then decodes, converts and hands out until the request
// is filled or the sound ends. The count may thus fall short only at the end or on a failure.
std::size_t sound_read(void* sound, float* out, std::size_t frames) {
    Sound& m = *static_cast<Sound*>(sound);
    std::size_t given = 0;
    auto hand_out = [&] {
        // Counts are in frames, carry in floats: with 3000 floats (1500 frames) held and 1024
        // asked for, 1024 go out and 952 floats stay for the next call.
        const std::size_t n = std::min(frames - given, m.carry.size() / kChannels);
        std::copy_n(m.carry.begin(), n * kChannels, out + given * kChannels);
        m.carry.erase(m.carry.begin(), m.carry.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
        given += n;
    };
    try {
        hand_out();
        while (given < frames && !m.at_end) {
            int rc = avcodec_receive_frame(m.codec, m.frame);
            if (rc == AVERROR(EAGAIN)) {
                rc = av_read_frame(m.format, m.packet);
                if (rc < 0) {
                    // Starts draining: the next rounds receive the decoder's remaining frames,
                    // then its end, which sets at_end below.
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
            // An upper bound that includes samples the resampler still holds; swr_convert returns
            // the true number, and only that many frames are added to carry.
            const int room = swr_get_out_samples(m.swr, m.frame->nb_samples);
            std::vector<float> buf(static_cast<std::size_t>(std::max(room, 0)) * kChannels);
            auto* dst = reinterpret_cast<std::uint8_t*>(buf.data());
            const int got = swr_convert(m.swr, &dst, room, const_cast<const std::uint8_t**>(m.frame->extended_data),
                                        m.frame->nb_samples);
            av_frame_unref(m.frame);
            if (got > 0) m.carry.insert(m.carry.end(), buf.begin(), buf.begin() + got * kChannels);
            hand_out();
        }
    } catch (const std::bad_alloc&) {
        m.at_end = true;
    }
    return given;
}

int sound_seek(void* sound, double seconds) {
    Sound& m = *static_cast<Sound*>(sound);
    const AVStream* s = m.format->streams[m.stream];
    // Seconds to stream ticks: 30 s at 1/44100 is 1,323,000. The backward seek may land somewhat
    // before the point asked for.
    const auto ts = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    if (av_seek_frame(m.format, m.stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return 0;
    // Drops frames from the old position and ends a drain, so that reading works again after the
    // end was reached. A failed seek returns before this, leaving carry and at_end as they were.
    avcodec_flush_buffers(m.codec);
    m.carry.clear();
    m.at_end = false;
    return 1;
}

void sound_close(void* sound) { delete static_cast<Sound*>(sound); }

// Nothing thrown leaves the module: a picture that can't be made for want
// of memory is none.
int video_frame_entry(const char* path, QuillPictureRoom room, void* context) {
    try {
        return video_frame(path, room, context);
    } catch (const std::exception&) {
        return 0;
    }
}

void attached_pictures_entry(const char* path, QuillEachBytes each, void* context) {
    try {
        attached_pictures(path, each, context);
    } catch (const std::exception&) {
    }
}

constexpr QuillAvTable kTable{
    .version = QUILL_AV_TABLE_VERSION,
    .video_frame = video_frame_entry,
    .attached_pictures = attached_pictures_entry,
    .sound_open = sound_open,
    .sound_length = sound_length,
    .sound_read = sound_read,
    .sound_seek = sound_seek,
    .sound_close = sound_close,
};

}  // namespace

// C linkage and default visibility keep the plain name findable at run time; the table is a
// constant, so the pointer holds as long as the module stays loaded.
extern "C" __attribute__((visibility("default"))) const QuillAvTable* quill_av_table(void) { return &kTable; }
