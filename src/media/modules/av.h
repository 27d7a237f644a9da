#pragma once
// The table of the video and sound module (libquillaton-av.so), which holds
// every call into FFmpeg: plain C, so that the program and the module share
// nothing but these functions. No function throws; paths are file names as
// the system gives them, read through the file protocol only.
#include <stddef.h>
#include <stdint.h>

#include "media/modules/room.h"

#ifdef __cplusplus
extern "C" {
#endif

// Given each attached picture's bytes in turn; nonzero stops.
typedef int (*QuillEachBytes)(void* context, const uint8_t* bytes, size_t size);

#define QUILL_AV_TABLE_VERSION 1u

struct QuillAvTable {
    uint32_t version;
    // A frame near a tenth into the video, drawn into the room given; 1
    // when drawn, 0 when there is none.
    int (*video_frame)(const char* path, QuillPictureRoom room, void* context);
    // The attached pictures (a sound's cover) of the file, each a picture
    // file of its own.
    void (*attached_pictures)(const char* path, QuillEachBytes each, void* context);
    // A sound decoder giving interleaved stereo floats at 48 kHz, or null
    // with the reason in why (at most why_size bytes with its end).
    void* (*sound_open)(const char* path, char* why, size_t why_size);
    // The length in seconds; 0 when unknown.
    int (*sound_length)(void* sound, double* seconds);
    // Writes up to frames frames to out; the number written, 0 at the end.
    size_t (*sound_read)(void* sound, float* out, size_t frames);
    // 1 when the decoder moved to the point.
    int (*sound_seek)(void* sound, double seconds);
    void (*sound_close)(void* sound);
};

// The module's one entry.
const struct QuillAvTable* quill_av_table(void);

#ifdef __cplusplus
}
#endif
