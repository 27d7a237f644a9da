#pragma once
// The table of the SVG module (libquillaton-svg.so), which holds every call
// into librsvg and cairo: plain C, nothing thrown.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILL_SVG_TABLE_VERSION 1u

struct QuillSvgTable {
    uint32_t version;
    // Draws the SVG file to fill size × size straight RGBA pixels (rows from
    // the top, size × size × 4 bytes); 1 when drawn, 0 when it couldn't be.
    int (*draw)(const char* file, int size, uint8_t* rgba);
};

const struct QuillSvgTable* quill_svg_table(void);

#ifdef __cplusplus
}
#endif
