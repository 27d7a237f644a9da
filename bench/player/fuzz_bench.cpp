// Random inputs for the DPX reader and the cube LUT parser, mutated from
// valid files: every answer must be a picture or one of the readers' own
// sentences. Each input lies in a buffer of exactly its size, so a build
// with the address sanitizer catches any read outside the bytes.
//   bench_player_fuzz [ROUNDS [SEED]]
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <random>
#include <regex>

#include "media/sequence/dpx.hpp"
#include "media/sequence/lut.hpp"
#include "../../tests/media/sequence/dpx_writer.hpp"

// Feeds damaged DPX files and cube LUT texts to their parsers and checks how each one answers.
// Every round mutates one of the valid DPX seeds and the single LUT text with the same number of
// edits, then parses both. A success is just counted, while an error must match one of the
// expected sentences in full, or it is printed and counted as bad. The generator starts from a
// fixed seed unless one is given, so a run can be repeated with the same arguments. The exit code
// is 0 only when no answer was bad.
int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::atol(argv[1]) : 200000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    const std::regex dpx_sentence(
        "This isn't a DPX file\\.|The DPX header is cut short\\.|A DPX of \\d+ × \\d+ can't be played\\.|"
        "Run-length encoded DPX files aren't supported\\.|DPX image type \\d+ isn't supported\\.|"
        "The DPX image data is missing\\.|\\d+-bit DPX \\(packing \\d+\\) isn't supported\\.|"
        "The DPX image data is cut short\\.");
    const std::regex lut_sentence(
        "Line \\d+ isn't three numbers\\.|The LUT size isn't one Quillaton can use\\.|"
        "This isn't a complete \\.cube LUT \\(\\d+ of \\d+ entries\\)\\.");
    std::vector<std::vector<std::uint8_t>> seeds;
    // One valid file for each bit depth and packing pair, so mutations start from several pixel
    // layouts. The 45 samples are 5 x 3 pixels of three channels.
    for (auto [bits, packing] : {std::pair{8, 1}, {10, 0}, {10, 1}, {12, 0}, {12, 2}, {16, 1}}) {
        quill::testing::DpxSpec s{.width = 5, .height = 3, .bits = std::uint8_t(bits), .packing = std::uint16_t(packing)};
        seeds.push_back(quill::testing::make_dpx(s, std::vector<std::uint32_t>(45, 7)));
    }
    // A size of 2 calls for 2 x 2 x 2 = 8 entries, which are the eight lines after the domain.
    const std::string cube = "TITLE \"x\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    long pictures = 0, luts = 0, bad = 0;
    for (long r = 0; r < rounds; ++r) {
        std::vector<std::uint8_t> bytes = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0: bytes[at] = std::uint8_t(random()); break;
                // Cuts the file off at a random point; at 0 this leaves nothing.
                case 1: bytes.resize(at); break;
                case 2: bytes[768 + random() % 44 < bytes.size() ? 768 + random() % 44 : at] ^= 0xFF; break;
                default: bytes.insert(bytes.begin() + at, std::uint8_t(random())); break;
            }
            // Keeps the next edit's modulo by the size from dividing by zero.
            if (bytes.empty()) bytes.push_back(0);
        }
        // A vector may keep spare capacity after shrinking, where an overrun could go unnoticed;
        // this array has none.
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        auto image = quill::read_dpx(std::span<const std::uint8_t>(exact.get(), bytes.size()));
        if (image) ++pictures;
        else if (!std::regex_match(image.error(), dpx_sentence)) ++bad, std::fprintf(stderr, "dpx: %s\n", image.error().c_str());

        std::string text = cube;
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            const char pool[] = "0123456789.+-eE \n\r\t#\"TITLEUT_3D_SIZE1inf";
            // About one edit in three removes up to four characters, with erase stopping at the
            // end of the text. The rest insert one from the pool, whose closing null is left out
            // by the - 1.
            if (random() % 3 == 0) text.erase(at, 1 + random() % 4);
            else text.insert(text.begin() + at, pool[random() % (sizeof pool - 1)]);
            if (text.empty()) text = "x";
        }
        auto lut = quill::parse_cube_lut(text);
        if (lut) ++luts;
        else if (!std::regex_match(lut.error(), lut_sentence)) ++bad, std::fprintf(stderr, "lut: %s\n", lut.error().c_str());
    }
    std::printf("%ld rounds: %ld pictures, %ld LUTs, %ld answers outside the sentences\n", rounds, pictures, luts, bad);
    return bad == 0 ? 0 : 1;
}
