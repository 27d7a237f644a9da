#pragma once
// What the modules' tables share: the room a module draws a picture into.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Asked once a picture's size is known: sets *width and *height to the size
// to draw it at and gives room for width × height RGBA pixels, or null to
// draw nothing.
typedef uint8_t* (*QuillPictureRoom)(void* context, uint32_t source_width, uint32_t source_height,
                                     uint32_t* width, uint32_t* height);
#ifdef __cplusplus
}
#endif
