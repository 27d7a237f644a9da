#pragma once
// The table of the PDF module (libquillaton-pdf.so), which holds every call
// into poppler: plain C, nothing thrown.
#include <stddef.h>
#include <stdint.h>

#include "media/modules/room.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUILL_PDF_TABLE_VERSION 1u

struct QuillPdfTable {
    uint32_t version;
    // Draws the first page to fit size × size into the room given (straight
    // RGBA on white paper); 1 when drawn, else 0 with the sentence for the
    // user ("Couldn't draw the PDF: …") in why.
    int (*first_page)(const char* path, uint32_t size, QuillPictureRoom room, void* context, char* why,
                      size_t why_size);
};

const struct QuillPdfTable* quill_pdf_table(void);

#ifdef __cplusplus
}
#endif
