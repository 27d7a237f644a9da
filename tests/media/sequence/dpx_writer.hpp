/*
 * Builds a DPX file in memory from a DpxSpec and a flat list of samples, so that a test picks the
 * layout and knows which values a reader must give back. make_dpx writes the header fields at
 * their fixed offsets, encodes the samples row by row and appends the rows after the header;
 * write_bytes puts such bytes on disk. The sample list must hold at least width × samples a pixel
 * × height values, because rows are read from it by pointer with no check. The spec isn't
 * validated either, which lets tests make headers that a reader refuses.
 */
#pragma once
// A small DPX writer for the tests and benchmarks: any bit size, packing,
// byte order, descriptor and orientation, from samples in file order.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quill::testing {

struct DpxSpec {
    bool little = false;
    std::uint32_t width = 3, height = 2;
    std::uint8_t descriptor = 50;
    std::uint8_t transfer = 1;
    std::uint8_t bits = 10;
    std::uint16_t packing = 1;
    std::uint16_t encoding = 0;
    std::uint16_t orientation = 0;
    std::uint32_t element_offset = 2048;  // the element's own data offset (808)
    std::uint32_t file_offset = 2048;     // the file header's (4)
    bool pad_last_row = true;             // write the last row's padding
};

inline int dpx_samples_a_pixel(std::uint8_t d) { return d == 50 ? 3 : (d == 51 || d == 52) ? 4 : 1; }

// `samples`: width × samples a pixel values for each row, rows in file order.
inline std::vector<std::uint8_t> make_dpx(const DpxSpec& s, const std::vector<std::uint32_t>& samples) {
    // An element offset of 0 or all ones counts as unset, and the header is then as long as the
    // file offset says: 0 with a file offset of 1024 puts the data at byte 1024.
    std::vector<std::uint8_t> out(s.element_offset != 0 && s.element_offset != 0xFFFFFFFFu ? s.element_offset
                                                                                           : s.file_offset);
    // The last field written, at 808, ends at byte 812, so the plain indexing at 800 to 803 stays
    // in range.
    if (out.size() < 812) out.resize(812);
    const auto put = [&](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value, int size) {
        // Growing on demand lets callers append by passing the current size as `at`.
        if (v.size() < at + size) v.resize(at + size);
        for (int i = 0; i < size; ++i) {
            const int shift = s.little ? 8 * i : 8 * (size - 1 - i);
            v[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    };
    const char* magic = s.little ? "XPDS" : "SDPX";
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(magic[i]);
    put(out, 4, s.file_offset, 4);
    put(out, 768, s.orientation, 2);
    put(out, 772, s.width, 4);
    put(out, 776, s.height, 4);
    out[800] = s.descriptor;
    out[801] = s.transfer;
    out[803] = s.bits;
    put(out, 804, s.packing, 2);
    put(out, 806, s.encoding, 2);
    put(out, 808, s.element_offset, 4);
    const std::size_t c = std::size_t(s.width) * dpx_samples_a_pixel(s.descriptor);
    std::vector<std::uint8_t> data;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        const std::uint32_t* row = samples.data() + y * c;
        std::vector<std::uint8_t> bytes;
        if (s.bits == 8) {
            for (std::size_t i = 0; i < c; ++i) bytes.push_back(static_cast<std::uint8_t>(row[i]));
            while (bytes.size() % 4) bytes.push_back(0);
        } else if (s.bits == 16 || (s.bits == 12 && s.packing != 0)) {
            for (std::size_t i = 0; i < c; ++i) {
                std::uint32_t v = row[i];
                if (s.bits == 12 && s.packing == 1) v <<= 4;
                put(bytes, bytes.size(), v, 2);
            }
            while (bytes.size() % 4) bytes.push_back(0);
        } else if (s.bits == 10 && s.packing != 0) {
            // Packing 1 shifts by 22, 12 and 2 and leaves the low two bits empty; otherwise 20, 10
            // and 0 leave the top two empty.
            const int top = s.packing == 1 ? 22 : 20;
            for (std::size_t i = 0; i < c; i += 3) {
                std::uint32_t w = 0;
                for (std::size_t k = 0; k < 3 && i + k < c; ++k) w |= (row[i + k] & 0x3FF) << (top - 10 * int(k));
                put(bytes, bytes.size(), w, 4);
            }
        } else {  // packed bit stream, most significant bit first
            // Rounded up to whole words: nine 10-bit samples are 90 bits, so 3 words.
            std::vector<std::uint32_t> words((s.bits * c + 31) / 32, 0);
            std::size_t bit = 0;
            for (std::size_t i = 0; i < c; ++i)
                for (int b = s.bits - 1; b >= 0; --b, ++bit)
                    if (row[i] >> b & 1) words[bit / 32] |= 1u << (31 - bit % 32);
            for (std::uint32_t w : words) put(bytes, bytes.size(), w, 4);
        }
        if (y + 1 == s.height && !s.pad_last_row) {
            // Nine 8-bit samples, padded to 12 bytes, go back to 9 here.
            const std::size_t needed = s.bits == 8 ? c : (s.bits == 16 || s.bits == 12) && s.packing != 0 ? 2 * c
                                                                                                       : bytes.size();
            bytes.resize(needed);
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace quill::testing
