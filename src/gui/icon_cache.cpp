/*
 * Turns a kind of file or folder into a picture, either a GL texture or shapes painted on the
 * spot. The first draw of a kind makes an entry and queues its key; a detached worker runs the
 * lookup and leaves the pixels in an answer list, and poll() uploads them on the interface thread.
 * Queue, answers and worker flag sit in a Shared block under one mutex, owned jointly by cache and
 * worker, while entries_ is used without the lock and so belongs to the interface thread. Until
 * poll() has made a texture, drawing falls back to the painted icon.
 */
#include "gui/icon_cache.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/thread.hpp"
#include "gui/fonts.hpp"

namespace quill::gui {
namespace {

constexpr std::string_view kFolderKey = "<dir>";

ImU32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return IM_COL32(r, g, b, a); }

}  // namespace

std::uint64_t upload_gl_icon(const std::string&, const IconImage& image) {
    // The byte count must be exact, since GL reads width * height * 4 bytes from the pointer: a 16
    // by 16 icon needs 1024. Widening before the multiplication keeps large sizes from overflowing
    // int.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return 0;
    return upload_gl_rgba(image.rgba.data(), image.width, image.height);
}

void release_gl_texture(std::uint64_t texture) {
    const GLuint name = static_cast<GLuint>(texture);
    if (name) glDeleteTextures(1, &name);
}

std::uint64_t upload_gl_rgba(const std::uint8_t* rgba, int width, int height) {
    if (width <= 0 || height <= 0 || !rgba) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // Just level 0 is supplied, and GL's default minifying filter expects mipmaps, so without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack settings belong to the context and may hold values from other uploads; these two say
    // that the rows follow each other without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return name;
}

IconCache::~IconCache() {
    // The lookup thread ends once it finds the queue closed.
    std::lock_guard g(shared_->lock);
    // An empty lookup is the worker's signal to stop. The worker holds its own reference to the
    // Shared block, so the block outlives the cache while a lookup is still running.
    shared_->lookup = nullptr;
    shared_->asked.clear();
    shared_->wake.notify_all();
}

std::string IconCache::key_of(bool folder, std::string_view extension) {
    if (folder) return std::string(kFolderKey);
    std::string key(extension);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void IconCache::ask(bool folder, const std::string& key) {
    ++lookups_started;
    std::lock_guard g(shared_->lock);
    // Copied on each request, so the worker uses the callbacks as they were at the latest ask()
    // and does not read the public members from its own thread.
    shared_->lookup = lookup;
    shared_->ready = ready;
    shared_->asked.emplace_back(folder, key);
    shared_->wake.notify_one();
    if (shared_->worker) return;
    shared_->worker = true;
    try {
        spawn_detached("vornik-icons", [shared = shared_] {
            std::unique_lock g(shared->lock);
            for (;;) {
                shared->wake.wait(g, [&] { return !shared->asked.empty() || !shared->lookup; });
                if (!shared->lookup) {
                    shared->worker = false;
                    return;
                }
                auto [is_folder, name] = std::move(shared->asked.front());
                shared->asked.pop_front();
                // A copy, because the lookup runs unlocked and ask() or the destructor may replace
                // the shared one meanwhile.
                IconLookup find = shared->lookup;
                g.unlock();
                std::optional<IconImage> image;
                try {
                    image = find(is_folder, name);
                } catch (...) {
                    image.reset();
                }
                g.lock();
                shared->answered.emplace_back(std::move(name), std::move(image));
                // Called on this thread with the lock held, so the callback must not call poll()
                // or texture(), which may take the same mutex.
                if (shared->ready) shared->ready();
            }
        });
    } catch (...) {
        // No thread: every key asked so far gets the drawn icon.
        shared_->worker = false;
        for (auto& [f, k] : shared_->asked) shared_->answered.emplace_back(k, std::nullopt);
        shared_->asked.clear();
    }
}

std::optional<std::uint64_t> IconCache::texture(bool folder, std::string_view extension) {
    const std::string key = key_of(folder, extension);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // Inserting before asking makes later calls find the entry, so a key is looked up once
        // even while its answer is pending.
        Entry& e = entries_[key];
        if (lookup) ask(folder, key);
        else e.done = true;
        return std::nullopt;
    }
    if (it->second.texture == 0) return std::nullopt;
    return it->second.texture;
}

bool IconCache::settled(bool folder, std::string_view extension) const {
    auto it = entries_.find(key_of(folder, extension));
    return it != entries_.end() && it->second.done;
}

bool IconCache::idle() const {
    return std::ranges::all_of(entries_, [](const auto& e) { return e.second.done; });
}

void IconCache::poll() {
    std::vector<std::pair<std::string, std::optional<IconImage>>> answered;
    {
        std::lock_guard g(shared_->lock);
        answered.swap(shared_->answered);
    }
    for (auto& [key, image] : answered) {
        Entry& e = entries_[key];
        e.done = true;
        if (image && upload) {
            e.texture = upload("icon:" + key, *image);
            if (e.texture != 0) ++textures_made;
        }
    }
}

void paint_generic_icon(ImDrawList& draw, const Rect& rect, bool folder, std::string_view extension, Rgba band) {
    // One unit is a sixteenth of the height. At 32 points u is 2, the page is 28 high and 21.84
    // wide, and its band takes the lowest 10 of those 28.
    const float u = rect.height() / 16.0f;
    const float l = rect.min_x + u, t = rect.min_y + u, r = rect.max_x - u, b = rect.max_y - u;
    const float radius = std::max(0.0f, std::round(1.5f * u));
    if (folder) {
        const float tab_radius = std::max(0.0f, std::round(0.7f * 1.5f * u));
        draw.AddRectFilled(ImVec2(l, rect.min_y + 2 * u), ImVec2(l + (r - l) * 0.45f, rect.min_y + 5 * u),
                           rgba(197, 160, 68, 217), tab_radius);
        const ImVec2 body_lo(l, rect.min_y + 4 * u), body_hi(r, rect.max_y - 2 * u);
        draw.AddRectFilled(body_lo, body_hi, rgba(232, 188, 80), radius);
        if (u >= 2)
            draw.AddRectFilled(ImVec2(body_lo.x, body_lo.y + (body_hi.y - body_lo.y) * 0.22f), body_hi,
                               rgba(245, 205, 105), radius);
        return;
    }
    const float h = b - t, w = h * 0.78f;
    const float pl = l + ((r - l) - w) * 0.5f, pr = pl + w;
    draw.AddRectFilled(ImVec2(pl, t), ImVec2(pr, b), rgba(225, 225, 225), radius);
    const float band_top = b - 5 * u;
    draw.AddRectFilled(ImVec2(pl, band_top), ImVec2(pr, b), rgba(band.r, band.g, band.b, band.a), radius);
    draw.AddTriangleFilled(ImVec2(pr - 4 * u, t), ImVec2(pr, t + 4 * u), ImVec2(pr - 4 * u, t + 4 * u),
                           rgba(160, 160, 160));
    const std::string text = generic_icon_text(rect.height(), extension);
    if (text.empty()) return;
    const float band_h = b - band_top;
    // Limited by the band's height and by an assumed width of 0.62 of the size per byte. At 32
    // points five ASCII letters give min(6.2, 7.05), so 6.2; from six bytes on, possible with
    // multi-byte characters, the width decides.
    const float size = std::min(0.62f * band_h, w / (0.62f * static_cast<float>(text.size())));
    ImFont* font = fonts().regular ? fonts().regular : ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    // Weighted by how bright each channel looks: a yellow band (255, 255, 0) gives about 226 and
    // gets dark text, a blue one (0, 0, 255) about 29 and gets white.
    const float brightness = 0.299f * band.r + 0.587f * band.g + 0.114f * band.b;
    draw.AddText(font, size, ImVec2(pl + (w - ts.x) * 0.5f, band_top + (band_h - ts.y) * 0.5f),
                 brightness > 150 ? rgba(30, 30, 30) : rgba(255, 255, 255), text.c_str());
}

std::string generic_icon_text(float height, std::string_view extension) {
    if (height / 16.0f < 2.0f || extension.empty()) return {};
    std::string text;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < extension.size() && chars < 5;) {
        // Whole UTF-8 sequences, ASCII letters in upper case.
        const unsigned char c = static_cast<unsigned char>(extension[i]);
        // The lead byte tells the length of the sequence, and a stray continuation byte counts as
        // one character. The next line keeps a sequence cut short from reading past the end.
        // "torrent" comes out as "TORRE".
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        n = std::min(n, extension.size() - i);
        for (std::size_t k = 0; k < n; ++k) {
            char ch = extension[i + k];
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            text += ch;
        }
        i += n;
        ++chars;
    }
    return text;
}

void icon_texture(IconCache& cache, ImDrawList& draw, const Rect& rect, bool folder, std::string_view extension,
                  Rgba band) {
    if (auto tex = cache.texture(folder, extension)) {
        draw.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*tex)), ImVec2(rect.min_x, rect.min_y),
                      ImVec2(rect.max_x, rect.max_y));
        return;
    }
    paint_generic_icon(draw, rect, folder, extension, band);
}

}  // namespace quill::gui
