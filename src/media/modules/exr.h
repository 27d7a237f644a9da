#pragma once
// The table of the OpenEXR module (libquillaton-exr.so): plain C, nothing
// thrown.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Asked once the picture's size is known: room for width × height pixels of
// four binary16 values (red, green, blue, alpha), or null to decline it.
typedef uint16_t* (*QuillHalfRoom)(void* context, uint32_t width, uint32_t height, int has_alpha);

#define QUILL_EXR_TABLE_VERSION 1u

struct QuillExrTable {
    uint32_t version;
    // Reads the picture in memory into the room given, its line blocks
    // decompressed on all cores: 1 when read, -1 when the room was
    // declined, 0 with the decoder's words in why when the file is damaged.
    int (*read_halves)(const uint8_t* bytes, size_t size, QuillHalfRoom room, void* context, char* why,
                       size_t why_size);
};

const struct QuillExrTable* quill_exr_table(void);

#ifdef __cplusplus
}
#endif
