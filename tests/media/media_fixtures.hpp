#pragma once
// Media files the tests make: a PDF written by hand with one page of a
// given size, clips and sounds made by the ffmpeg program from its own
// generated sources, and a command runner.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quill::testing {

inline bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A one-page PDF whose page is w × h points, with a filled rectangle.
inline void write_pdf(const std::string& path, int w, int h) {
    const std::string content = "0 0 1 rg 10 10 " + std::to_string(w / 2) + " " + std::to_string(h / 2) + " re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::ostringstream out;
    out << "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(static_cast<std::size_t>(out.tellp()));
        out << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const auto xref = static_cast<std::size_t>(out.tellp());
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out << line;
    }
    out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out.str();
}

// A clip of `seconds` with the test pattern at w × h.
inline bool make_clip(const std::string& path, int w, int h, double seconds = 1.0) {
    return run_quietly("ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                       ":rate=10 -t " + std::to_string(seconds) + " -pix_fmt yuv420p '" + path + "'");
}

// A sine tone of `seconds` as 16-bit PCM WAV.
inline bool make_tone(const std::string& path, double seconds) {
    return run_quietly("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                       " -c:a pcm_s16le '" + path + "'");
}

// An MP3 with a cover picture (a red 40 × 30 PNG).
inline bool make_song_with_cover(const std::string& path, const std::string& scratch) {
    return run_quietly("ffmpeg -nostdin -y -f lavfi -i color=c=red:size=40x30 -frames:v 1 '" + scratch + "/cover.png'") &&
           run_quietly("ffmpeg -nostdin -y -f lavfi -i sine=duration=1 -i '" + scratch +
                       "/cover.png' -map 0:a -map 1:v -c:a libmp3lame -c:v copy -id3v2_version 3 "
                       "-disposition:v attached_pic '" + path + "'");
}

}  // namespace quill::testing
