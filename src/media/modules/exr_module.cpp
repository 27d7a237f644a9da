// The OpenEXR module: every call into the OpenEXR libraries, behind the
// plain table of exr.h. Built as a library of its own that the program
// loads on first use.
#include "media/modules/exr.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <Iex.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

class ExrMemory : public Imf::IStream {
public:
    explicit ExrMemory(std::string_view bytes) : Imf::IStream("picture"), bytes_(bytes) {}
    // The bytes are in memory already: the library reads its line blocks
    // in place instead of copying each one out.
    bool isMemoryMapped() const override { return true; }
    char* readMemoryMapped(int n) override {
        check(n);
        char* at = const_cast<char*>(bytes_.data() + pos_);
        pos_ += std::uint64_t(n);
        return at;
    }
    bool read(char c[], int n) override {
        check(n);
        std::memcpy(c, bytes_.data() + pos_, std::size_t(n));
        pos_ += std::uint64_t(n);
        return pos_ < bytes_.size();
    }
    std::uint64_t tellg() override { return pos_; }
    void seekg(std::uint64_t pos) override { pos_ = pos; }

private:
    void check(int n) const {
        if (n < 0 || pos_ > bytes_.size() || std::uint64_t(n) > bytes_.size() - pos_)
            throw Iex::InputExc("the file ends early");
    }
    std::string_view bytes_;
    std::uint64_t pos_ = 0;
};

// The library's line blocks are decompressed on its own pool, one thread a
// core, shared by every decode in the process; the count is set once,
// before the first file is opened.
void start_exr_threads() {
    static std::once_flag once;
    std::call_once(once, [] {
        const unsigned cores = std::thread::hardware_concurrency();
        Imf::setGlobalThreadCount(int(cores == 0 ? 4 : cores));
    });
}

int read_halves(const std::uint8_t* bytes, std::size_t size, QuillHalfRoom room, void* context, char* why,
                std::size_t why_size) {
    static_assert(sizeof(Imf::Rgba) == 4 * sizeof(std::uint16_t));
    auto say = [&](const char* text) {
        if (why && why_size > 0) std::snprintf(why, why_size, "%s", text);
        return 0;
    };
    try {
        start_exr_threads();
        ExrMemory stream(std::string_view(reinterpret_cast<const char*>(bytes), size));
        Imf::RgbaInputFile file(stream, Imf::globalThreadCount());
        const Imath::Box2i dw = file.dataWindow();
        const std::int64_t w = std::int64_t(dw.max.x) - dw.min.x + 1, h = std::int64_t(dw.max.y) - dw.min.y + 1;
        if (w <= 0 || h <= 0) return say("empty picture");
        if (w > 0xFFFFFFFFll || h > 0xFFFFFFFFll) return -1;
        const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
        std::uint16_t* halves = room(context, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), alpha);
        if (!halves) return -1;
        // The library writes each pixel's four halves straight into place.
        auto* base = reinterpret_cast<Imf::Rgba*>(halves);
        file.setFrameBuffer(base - dw.min.x - std::int64_t(dw.min.y) * w, 1, static_cast<std::size_t>(w));
        file.readPixels(dw.min.y, dw.max.y);
        return 1;
    } catch (const std::exception& e) {
        return say(e.what());
    }
}

constexpr QuillExrTable kTable{.version = QUILL_EXR_TABLE_VERSION, .read_halves = read_halves};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillExrTable* quill_exr_table(void) { return &kTable; }
