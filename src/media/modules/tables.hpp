#pragma once
// The program's modules (media/modules/*.h): each table is loaded on its
// first use and kept for the run; when a module can't be loaded the error
// is a sentence for the user.
#include "base/error.hpp"

struct QuillAvTable;
struct QuillPdfTable;
struct QuillExrTable;

namespace quill {

// The video and sound module (FFmpeg).
Result<const QuillAvTable*> av_table();
// The PDF renderer (poppler).
Result<const QuillPdfTable*> pdf_table();
// The OpenEXR reader.
Result<const QuillExrTable*> exr_table();

}  // namespace quill
