/*
 * Draws the sequence player as one window over the whole frame and turns keys, mouse and buttons
 * into changes of PlayerState and PlayerPrefs. sequence_player_frame is the step for one frame:
 * seq_player_window takes the keys, player_tick then moves the clock and brings the textures up to
 * date, and the layout is drawn last, so the picture follows this frame's keys. Controls that
 * change the look raise look_generation, which tells player_tick to convert and upload the frames
 * again. The texture functions, the LUT chooser and the measured row width are shared without a
 * lock, so all of this belongs on one thread.
 */
#include "app/player/seq_player.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/shell/format.hpp"
#include "app/shell/toolbar.hpp"
#include "app/shell/typed_path_box.hpp"
#include "base/thread.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/memory.hpp"

namespace quill {
namespace {

constexpr ImU32 kBackground = IM_COL32(10, 10, 10, 255);
constexpr ImU32 kBars = IM_COL32(27, 28, 31, 255);
constexpr ImU32 kLine = IM_COL32(235, 235, 235, 255);
constexpr ImU32 kMessage = IM_COL32(230, 120, 100, 255);
// seq_player_layout places a child 28 high in the top bar, with 4 points above and below it, and
// one 76 high in the bottom bar, with 6 above and below. Change these heights together with the
// numbers there.
constexpr float kTopBar = 36.0f, kBottomBar = 88.0f;

// The functions are empty until install_player_textures sets them or the first player_tick fills
// in the counted ones.
PlayerTextures& textures() {
    static PlayerTextures t;
    return t;
}

// Textures without GL: nothing is uploaded and only ids are handed out. They start at 1 because an
// id of 0 means no texture to the rest of the code, and the counter is shared so that copies of
// the function go on with the same numbering.
PlayerTextures counted_textures() {
    auto next = std::make_shared<std::uint64_t>(0);
    return {[next](const std::uint8_t*, std::uint32_t, std::uint32_t) { return ++*next; },
            [](std::uint64_t, const std::uint8_t*, std::uint32_t, std::uint32_t, bool) {}, [](std::uint64_t) {}};
}

// Textures are made as the icons' are; a new frame of the same size is
// written into the texture in place.
PlayerTextures gl_textures() {
    return {[](const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
                return gui::upload_gl_rgba(rgba, int(w), int(h));
            },
            [](std::uint64_t id, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, bool resized) {
                glBindTexture(GL_TEXTURE_2D, GLuint(id));
                // The unpack settings belong to the GL context and may have been changed
                // elsewhere. The pixels are tightly packed rows, so an old row length would skew
                // the picture.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                // A new size needs new storage; glTexSubImage2D only writes into storage that is
                // already large enough.
                if (resized)
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 rgba);
                else
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            },
            [](std::uint64_t id) { gui::release_gl_texture(id); }};
}

ImVec4 colour4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

void text_at(ImDrawList* draw, float size, ImVec2 pos, ImU32 colour, const std::string& text) {
    const std::string shown = gui::label(text);
    draw->AddText(ImGui::GetFont(), size, pos, colour, shown.c_str());
}

// Measures the text as gui::label gives it, just as text_at draws it; measuring the raw string
// could put centred and right-aligned texts off their place.
ImVec2 text_size(float size, const std::string& text) {
    const std::string shown = gui::label(text);
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
}

void centred_text(ImDrawList* draw, float size, ImVec2 centre, ImU32 colour, const std::string& text) {
    const ImVec2 s = text_size(size, text);
    text_at(draw, size, ImVec2(centre.x - s.x / 2, centre.y - s.y / 2), colour, text);
}

// The tip goes through "%s" so that a percent sign in it isn't read as a format.
bool tip_button(const std::string& text, const char* tip) {
    const bool clicked = ImGui::Button(gui::label(text).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::label(tip).c_str());
    return clicked;
}

void weak(const std::string& text) { ImGui::TextDisabled("%s", gui::label(text).c_str()); }

// The file dialog runs off the interface thread; its answer arrives here.
struct LutChooser {
    // Set while an answer is awaited. The LUT button is disabled while this or box is set, so at
    // most one of the two is in use.
    std::optional<Receiver<std::optional<std::string>>> answer;
    std::optional<TypedPath> box;  // where no file dialog can be shown
};
LutChooser& lut_chooser() {
    static LutChooser c;
    return c;
}

// The thread holds only the sender and nothing of the player, so the dialog may stay open after
// the player is closed.
void choose_lut() {
    auto [sender, receiver] = make_channel<std::optional<std::string>>();
    lut_chooser().answer = std::move(receiver);
    spawn_detached("", [sender = std::move(sender)] {
        platform::FileDialog dialog{.save = false, .title = "Choose a .cube LUT", .filter_name = "Cube LUT",
                                    .pattern = "*.cube", .suggested = ""};
        auto chosen = platform::choose_file(dialog);
        // A dialog that failed sends the same empty answer as one that was cancelled, so the
        // waiting side treats both alike.
        sender.send(chosen ? *chosen : std::nullopt);
    });
}

void take_lut_choice(gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs) {
    LutChooser& c = lut_chooser();
    if (c.box) {
        const TypedPathAnswer answer = typed_path_window(*c.box, *frame.input);
        // Go with an empty text changes nothing, but the box is still closed below. The text is
        // read before that reset destroys it.
        if (answer == TypedPathAnswer::Go && !c.box->text.empty()) {
            prefs.lut = c.box->text;
            state.lut_job = start_lut_job(c.box->text);
        }
        if (answer != TypedPathAnswer::Open) c.box.reset();
    }
    if (!c.answer) return;
    // Two optionals are nested here: the outer one says whether an answer has arrived, the inner
    // one whether a file was chosen.
    auto got = c.answer->try_recv();
    if (!got) {
        // The thread ended without an answer; dropping the receiver enables the LUT button again.
        // Otherwise another frame is asked for in 50 ms, so the answer is picked up even when the
        // user does nothing.
        if (c.answer->disconnected()) c.answer.reset();
        else frame.request_repaint_after(std::chrono::milliseconds(50));
        return;
    }
    c.answer.reset();
    if (!*got) return;  // cancelled
    // The path is remembered as soon as it is chosen, before the job that reads the LUT has
    // finished.
    prefs.lut = **got;
    state.lut_job = start_lut_job(**got);
}

// --- the picture -----------------------------------------------------------

void draw_clip_frame(ImDrawList* draw, const PlayerState& state, std::size_t i, const ViewBox& part,
                     const ViewBox& picture) {
    // With a single clip there is no B, and showing it draws nothing.
    if (i >= state.clips.size()) return;
    const Clip& clip = state.clips[i];
    const std::uint64_t s = clip.slot_for(state.frame);
    const FrameStatus status = clip.cache->status(s);
    const std::uint64_t number = clip.frame_number(s);
    // `part` only cuts what is drawn, while `picture` places the whole frame. Both clips get the
    // same picture box, so in a wipe the two halves line up even when the clips differ in size.
    draw->PushClipRect(ImVec2(part.x0, part.y0), ImVec2(part.x1, part.y1), true);
    const ImVec2 p0(picture.x0, picture.y0), p1(picture.x1, picture.y1);
    const ImVec2 centre(picture.cx(), picture.cy());
    switch (status.state) {
        case FrameState::Missing:
            // The texture still holds an earlier frame, so black is drawn in its place behind the
            // message.
            draw->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, 255));
            centred_text(draw, 16, centre, kMessage, fmt::format("Frame {} is missing", number));
            break;
        case FrameState::Failed:
            draw->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, 255));
            centred_text(draw, 14, centre, kMessage, fmt::format("Frame {}: {}", number, status.failure));
            break;
        default:
            // While the wanted frame is loading, the last uploaded one stays up under the
            // "Loading" text rather than leaving a blank picture.
            if (clip.texture && clip.texture->id())
                draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(clip.texture->id())), p0, p1);
            // Only the slot is compared and not the look generation, so a changed look alone
            // doesn't bring up the loading text.
            if (!clip.shown || clip.shown->first != s)
                text_at(draw, 13, ImVec2(p0.x + 8, p0.y + 8), IM_COL32(200, 200, 200, 255),
                        fmt::format("Loading frame {}…", number));
            break;
    }
    draw->PopClipRect();
}

void seq_player_view(PlayerState& state, const ViewBox& v) {
    ImGui::SetCursorScreenPos(ImVec2(v.x0, v.y0));
    // The invisible button keeps hold of the mouse during a drag, even outside the view. ImGui
    // doesn't accept a size of zero, hence the minimum of 1.
    ImGui::InvisibleButton("seq-player-view", ImVec2(std::max(v.width(), 1.0f), std::max(v.height(), 1.0f)));
    const ImGuiIO& io = ImGui::GetIO();
    // The box and the wipe line are worked out before the mouse is handled, so a zoom, pan or wipe
    // made below shows in the next frame.
    const ViewBox p = picture_box(state, v);
    // The wipe is a fraction of the picture's width and not of the view's: with the left edge at
    // 100, a width of 800 and a wipe of 0.25 the line lies at 300.
    const float k = p.x0 + state.wipe * p.width();
    const bool hovered = ImGui::IsItemHovered();
    const bool pointer = ImGui::IsMousePosValid();
    if (hovered && pointer && io.MouseWheel != 0.0f)
        zoom_about(state, v, p, io.MousePos.x, io.MousePos.y, io.MouseWheel * gui::kPointsPerNotch);
    // What a drag does is settled at the press, within 10 points of the line or not, and kept
    // until the next press. A fast drag that leaves the line behind still moves it and doesn't
    // turn into a pan.
    if (ImGui::IsItemActivated()) {
        const ImVec2 press = io.MouseClickedPos[0];
        state.wipe_drag = state.compare == CompareMode::Wipe && std::fabs(press.x - k) < 10.0f;
    }
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        if (state.wipe_drag) {
            // The test of the width guards the division, and the clamp holds the line within the
            // picture.
            if (pointer && p.width() > 0) state.wipe = std::clamp((io.MousePos.x - p.x0) / p.width(), 0.0f, 1.0f);
        } else {
            state.pan[0] += io.MouseDelta.x;
            state.pan[1] += io.MouseDelta.y;
        }
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        state.zoom = 1.0f;
        state.pan = {0, 0};
    }
    if (state.compare == CompareMode::Wipe && hovered && pointer && std::fabs(io.MousePos.x - k) <= 10.0f)
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(ImVec2(v.x0, v.y0), ImVec2(v.x1, v.y1), true);
    switch (state.compare) {
        case CompareMode::A: draw_clip_frame(draw, state, 0, v, p); break;
        case CompareMode::B: draw_clip_frame(draw, state, 1, v, p); break;
        case CompareMode::Wipe: {
            // When the picture is zoomed or panned the line can lie outside the view. max and min
            // then keep the two parts from turning inside out, and the view's own clip rectangle
            // cuts off the rest.
            draw_clip_frame(draw, state, 0, ViewBox{v.x0, v.y0, std::max(v.x0, k), v.y1}, p);
            draw_clip_frame(draw, state, 1, ViewBox{std::min(k, v.x1), v.y0, v.x1, v.y1}, p);
            draw->AddLine(ImVec2(k, p.y0), ImVec2(k, p.y1), kLine, 1.5f);
            draw->AddCircleFilled(ImVec2(k, (p.y0 + p.y1) / 2), 6.0f, kLine);
            const ImVec2 a = text_size(14, "A");
            text_at(draw, 14, ImVec2(k - 8 - a.x, p.y0 + 8), kLine, "A");
            text_at(draw, 14, ImVec2(k + 8, p.y0 + 8), kLine, "B");
            break;
        }
    }
    draw->PopClipRect();
}

// --- the bars ---------------------------------------------------------------

void seq_player_top_bar(const PlayerState& state, bool& keep_open) {
    std::string title;
    if (state.clips.size() == 1) {
        title = state.clips[0].list.name;
    } else {
        for (std::size_t i = 0; i < state.clips.size(); ++i) {
            if (i) title += "    ";
            title += fmt::format("{}: {}", i == 0 ? "A" : "B", state.clips[i].list.name);
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour4(IM_COL32(230, 230, 230, 255)), "%s", gui::label(title).c_str());
    const Clip& a = state.clips.front();
    // The size stays 0 until player_tick has uploaded a first frame, so there is nothing to tell
    // before that.
    if (a.size[0] != 0) {
        ImGui::SameLine();
        weak(fmt::format("{} × {} · {}", a.size[0], a.size[1], a.info));
    }
    const std::string hint = "Space plays · J K L · arrow keys step · F fits · Esc closes";
    const ImGuiStyle& style = ImGui::GetStyle();
    const float close_w = ImGui::CalcTextSize("Close").x + 2 * style.FramePadding.x;
    const float hint_w = ImGui::CalcTextSize(gui::label(hint).c_str()).x;
    note_toolbar_control("player:info");
    const float right = ImGui::GetWindowContentRegionMax().x;
    // The hint where the line has room for it after the title and its
    // information; else it is the Close button's hover text.
    const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x;
    // With a right edge of 1000, a Close button 50 wide, a spacing of 8 and a hint 300 wide, the
    // hint starts at 642; it is shown when the title and information end before that.
    const bool hint_fits = after <= right - close_w - style.ItemSpacing.x - hint_w;
    if (hint_fits) {
        ImGui::SameLine(right - close_w - style.ItemSpacing.x - hint_w);
        weak(hint);
        note_toolbar_control("player:hint");
    }
    // Right-aligned, but pushed further right when a long title reaches that far, so the button
    // never covers the title.
    ImGui::SameLine(std::max(after, right - close_w));
    if (tip_button("Close", hint_fits ? "Esc" : "Esc \u00B7 Space plays \u00B7 J K L \u00B7 arrow keys step \u00B7 F fits"))
        keep_open = false;
    note_toolbar_control("player:close");
}

void seq_player_timeline(PlayerState& state) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("seq-timeline", ImVec2(w, 26));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float left = origin.x, top = origin.y, bottom = origin.y + 26;
    draw->AddRectFilled(origin, ImVec2(left + w, bottom), IM_COL32(21, 22, 24, 255), 3.0f);
    const Clip& a = state.clips.front();
    const std::uint64_t n = a.slot_count();
    // One byte per slot; timeline_runs joins equal neighbours, so a long sequence needs few
    // rectangles.
    std::vector<std::uint8_t> flags;
    a.cache->slot_flags(flags);
    for (const TimelineRun& r : timeline_runs(flags, left, w))
        draw->AddRectFilled(ImVec2(r.x0, bottom - 5), ImVec2(r.x1, bottom),
                            r.bad ? IM_COL32(200, 70, 60, 255) : IM_COL32(77, 142, 247, 255));
    const ImU32 grey = IM_COL32(150, 153, 161, 255);
    text_at(draw, 11, ImVec2(left + 4, top + 3), grey, fmt::format("{}", a.list.first));
    // With no slots the number of slot 0 is asked for, since n - 1 would wrap round to a huge
    // value.
    const std::string last = fmt::format("{}", a.frame_number(n == 0 ? 0 : n - 1));
    text_at(draw, 11, ImVec2(left + w - 4 - text_size(11, last).x, top + 3), grey, last);
    if (n > 0) {
        // The mark stands in the middle of its slot: with 10 slots over 500 points, frame 3 is
        // drawn 150 + 25 = 175 from the left.
        const float x = left + float(state.frame) * w / float(n) + w / (2.0f * float(n));
        draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32(240, 240, 240, 255), 2.0f);
    }
    // Seeks for as long as the button is held, so dragging scrubs; a pointer beyond the ends gives
    // the first or last slot through timeline_slot.
    if ((ImGui::IsItemActive() || ImGui::IsItemClicked()) && ImGui::IsMousePosValid() && n > 0)
        seek_from_timeline(state, timeline_slot(ImGui::GetIO().MousePos.x, left, w, n));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", gui::label("The bar along the bottom shows the frames in memory; red ones are "
                                           "missing or couldn't be read")
                                    .c_str());
}

// `shown` is passed apart from the values because the current choice may not be among them, such
// as an unlisted frame rate; then no entry is marked. Picking the marked entry again doesn't count
// as a change.
template <class T>
bool choice_combo(const char* id, const std::string& shown, const std::vector<std::pair<T, std::string>>& values,
                  T& choice) {
    bool changed = false;
    ImGui::SetNextItemWidth(ImGui::CalcTextSize(gui::label(shown).c_str()).x + 40);
    if (ImGui::BeginCombo(id, gui::label(shown).c_str())) {
        for (const auto& [value, text] : values) {
            const bool selected = value == choice;
            if (ImGui::Selectable(gui::label(text).c_str(), selected) && !selected) {
                choice = value;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

std::string ends_text(Ends e) {
    switch (e) {
        case Ends::Loop: return "Loop";
        case Ends::Once: return "Play Once";
        case Ends::PingPong: return "Ping-Pong";
    }
    return "Loop";
}

std::string view_text(View v) {
    switch (v) {
        case View::Auto: return "Automatic";
        case View::Srgb: return "Linear to sRGB";
        case View::Rec709: return "Linear to Rec.709";
        case View::Log: return "Cineon Log to sRGB";
        case View::Raw: return "Raw Values";
    }
    return "Automatic";
}

// Every value except 2 and 4 reads as full size, which matches how look_controls treats such a
// scale.
std::string size_text(std::uint32_t s) { return s == 2 ? "Half Size" : s == 4 ? "Quarter Size" : "Full Size"; }

void player_memory_setting(float& cache_gb) {
    const std::optional<std::uint64_t> memory = platform::computer_memory_bytes();
    // Zero, a negative number and NaN all stand for the automatic amount. Unticking the box writes
    // the amount in use at that moment, so the slider starts from there.
    bool automatic = cache_gb <= 0.0f || std::isnan(cache_gb);
    if (ImGui::Checkbox(gui::label("Automatic: a quarter of the computer's memory").c_str(), &automatic))
        cache_gb = automatic ? 0.0f : automatic_memory_gb(memory);
    if (!automatic) {
        float v = cache_gb;
        // The value is rounded to half gigabytes and never falls under 0.5: 3.3 doubles to 6.6,
        // rounds to 7 and is stored as 3.5.
        if (ImGui::SliderFloat("Frame memory", &v, 0.5f, memory_slider_max_gb(memory), "%.1f GB",
                               ImGuiSliderFlags_AlwaysClamp))
            cache_gb = std::max(0.5f, std::round(v * 2.0f) / 2.0f);
    }
    weak("More memory holds more of a sequence, so more of it plays at full speed.");
}

std::string memory_text(const PlayerState& state) {
    std::uint64_t used = 0, budget = 0;
    for (const Clip& c : state.clips) {
        const auto [u, b] = c.cache->usage();
        used += u;
        budget += b;
    }
    return fmt::format("In memory: {} of {}", format_size(used), format_size(budget));
}

// Built from the same text as the button itself, because seq_player_controls needs the width
// before the button is drawn.
float memory_button_width(const PlayerState& state) {
    return ImGui::CalcTextSize(gui::label(memory_text(state)).c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// The memory setting; a changed one is shared among the clips at once.
void memory_setting(PlayerState& state, PlayerPrefs& prefs) {
    const float before = prefs.cache_gb;
    player_memory_setting(prefs.cache_gb);
    // NaN differs even from itself, so without the second test a NaN setting would share the
    // budget out again in every frame.
    if (prefs.cache_gb != before && !(std::isnan(before) && std::isnan(prefs.cache_gb)))
        share_frame_budget(state, frame_memory_budget(prefs.cache_gb));
}

void memory_menu(PlayerState& state, PlayerPrefs& prefs) {
    const std::string text = memory_text(state);
    const float w = memory_button_width(state);
    // The place is worked out from the item drawn last, so this has to follow the other controls
    // of the row directly. The button is right-aligned unless those controls already reach
    // further.
    ImGui::SameLine(std::max(ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x,
                             ImGui::GetWindowContentRegionMax().x - w));
    // OpenPopup and BeginPopup must be called under the same ImGui id stack, or the popup would
    // never be found.
    if (tip_button(text, "How much memory the frames may use")) ImGui::OpenPopup("seq-memory");
    note_toolbar_control("player:memory");
    if (ImGui::BeginPopup("seq-memory")) {
        memory_setting(state, prefs);
        ImGui::EndPopup();
    }
}

// The width of the look controls as last drawn, in the row or in the menu. It is 0 before the
// first time, so they go into the row once and are measured there.
float g_look_width = 0;
void look_controls(PlayerState& state, PlayerPrefs& prefs);

// The buttons go through apply_transport as the keys do. The row is built from left to right, and
// whatever stands at its right end is decided from the width left over.
void seq_player_controls(PlayerState& state, PlayerPrefs& prefs) {
    const Clip& a = state.clips.front();
    const std::uint64_t n = a.slot_count();
    if (tip_button("\u23EE", "First frame (Home)")) apply_transport(state, Transport::First, prefs.ends);
    ImGui::SameLine();
    if (tip_button("\u23F4", "Back a frame (\u2190)")) apply_transport(state, Transport::BackFrame, prefs.ends);
    ImGui::SameLine();
    if (tip_button(state.playing ? "\u23F8" : "\u25B6", "Play or pause (Space)"))
        apply_transport(state, Transport::PlayPauseButton, prefs.ends);
    ImGui::SameLine();
    if (tip_button("\u23F5", "On a frame (\u2192)")) apply_transport(state, Transport::OnFrame, prefs.ends);
    ImGui::SameLine();
    if (tip_button("\u23ED", "Last frame (End)")) apply_transport(state, Transport::Last, prefs.ends);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%s", fmt::format("{}", a.frame_number(state.frame)).c_str());
    ImGui::SameLine();
    // Slots count from 0 but are shown from 1; the number before this is the frame's own number in
    // the sequence.
    weak(fmt::format("{} of {}", state.frame + 1, n));
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    choice_combo<Ends>("##seq-ends", ends_text(prefs.ends),
                       {{Ends::Loop, "Loop"}, {Ends::Once, "Play Once"}, {Ends::PingPong, "Ping-Pong"}}, prefs.ends);
    ImGui::SameLine();
    std::vector<std::pair<float, std::string>> rates;
    for (float r : {23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 48.0f, 50.0f, 59.94f, 60.0f}) rates.emplace_back(r, fps_text(r));
    choice_combo<float>("##seq-fps", fps_text(prefs.fps), rates, prefs.fps);
    ImGui::SameLine();
    if (auto rate = rate_reached(state)) {
        const std::string text = fmt::format("playing at {:.1f}", *rate);
        // Three percent of slack keeps small swings of the measured rate from raising the warning:
        // at 24 fps it appears below 23.28.
        if (double(prefs.fps) * 0.97 > *rate) {
            ImGui::TextColored(colour4(IM_COL32(230, 170, 80, 255)), "%s", text.c_str());
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", gui::label("Slower than the chosen rate: frames are still being read. Once "
                                                   "they're all in memory it plays at full speed.")
                                            .c_str());
        } else {
            weak(text);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("The rate reached over the last second");
        }
    } else {
        // An empty item takes the place of the rate, so the SameLine calls around it work the same
        // with and without one.
        weak("");
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    // The look of the frames (LUT, colour view, exposure, size, A/Wipe/B)
    // after the transport while the row has room for it and the memory
    // button, else in the menu of a "…" button; its width as last drawn.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x;
    const float end = ImGui::GetWindowContentRegionMax().x;
    const float room = end - memory_button_width(state) - style.ItemSpacing.x;
    // Where even the "…" button leaves no room for the memory button, the
    // memory line goes into its menu too.
    const float more_width = ImGui::GetFrameHeight() + style.ItemSpacing.x;
    // Tests for the narrowest layout, with the look controls folded into the "…" button. If the
    // memory button has no room even then, its setting moves into that menu.
    const bool memory_fits = after + more_width <= room;
    ImGui::SameLine();
    // With a room of 1012, controls that end at 600 and a look width of 450, the sum of 1050 is
    // too much and the look goes into the menu, while the memory button keeps its place.
    if (memory_fits && after + g_look_width <= room) {
        look_controls(state, prefs);
    } else {
        more_menu("seq-look", false, [&] {
            look_controls(state, prefs);
            // The memory setting is reached through its own button in that case, so the menu
            // leaves it out.
            if (memory_fits) return;
            ImGui::Separator();
            ImGui::TextUnformatted(gui::label(memory_text(state)).c_str());
            memory_setting(state, prefs);
        }, [] { note_toolbar_control("player:more"); });
    }
    if (memory_fits) memory_menu(state, prefs);
}

// Draws on a single line, either in the bottom bar or inside the "…" menu, and changes the state
// and the preferences directly.
void look_controls(PlayerState& state, PlayerPrefs& prefs) {
    const float start = ImGui::GetCursorScreenPos().x;
    const float exposure_before = state.exposure;
    const View view_before = prefs.view;
    // Kept in a variable because the button below clears state.lut halfway through; the rest of
    // this frame still draws the layout it began with.
    const bool lut_in_use = state.lut != nullptr;
    if (lut_in_use) {
        ImGui::Text("%s", gui::label(fmt::format("LUT: {}", state.lut->title)).c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("The frames' values, after the exposure, go through this LUT");
        ImGui::SameLine();
        if (ImGui::SmallButton(gui::label("\u2716").c_str())) {
            state.lut.reset();
            prefs.lut.reset();
            // Without a new generation player_tick would take the picture on screen as current and
            // leave the LUT's colours in it.
            state.look_generation += 1;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Stop using the LUT");
    } else {
        // One choice at a time: the button waits until the open dialog or the typed path has been
        // answered.
        const bool can_choose = !lut_chooser().answer && !lut_chooser().box;
        ImGui::BeginDisabled(!can_choose);
        if (ImGui::Button(gui::label("LUT…").c_str())) {
            // Without a file dialog, the file's path is typed.
            if (platform::folder_dialog_available()) choose_lut();
            else lut_chooser().box = TypedPath{"Choose a .cube LUT", "The .cube LUT file:", "Use", {}};
        }
        ImGui::EndDisabled();
        // A disabled item doesn't count as hovered by default, so the flag is needed for the tip
        // to show then too.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Use a .cube LUT file (3D or 1D) in place of the colour transform");
    }
    if (state.lut_error) {
        ImGui::SameLine();
        ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram), "%s", gui::label("\u26A0").c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", state.lut_error->c_str());
    }
    if (!lut_in_use) {
        ImGui::SameLine();
        choice_combo<View>("##seq-view", view_text(prefs.view),
                           {{View::Auto, "Automatic"}, {View::Srgb, "Linear to sRGB"},
                            {View::Rec709, "Linear to Rec.709"}, {View::Log, "Cineon Log to sRGB"},
                            {View::Raw, "Raw Values"}},
                           prefs.view);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", gui::label("How the values are shown. Automatic: float frames as linear light on "
                                               "an sRGB display, log DPX through the Cineon curve, the rest as stored")
                                        .c_str());
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    ImGui::DragFloat("##seq-exposure", &state.exposure, 0.05f, -12.0f, 12.0f, "Exposure %.2f stops",
                     ImGuiSliderFlags_AlwaysClamp);
    if (state.exposure != 0.0f) {
        ImGui::SameLine();
        if (ImGui::SmallButton("0")) state.exposure = 0.0f;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reset the exposure");
    }
    // Compared after all the controls, so a drag, the reset button and a new view each lead to one
    // new generation. A value that ends the frame unchanged costs no upload.
    if (state.exposure != exposure_before || prefs.view != view_before) state.look_generation += 1;
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    // A stored scale other than 2 or 4 counts as 1, so the list marks "Full Size" and nothing is
    // written back until another size is picked.
    std::uint32_t scale = prefs.scale == 2 || prefs.scale == 4 ? prefs.scale : 1;
    const std::uint32_t scale_before = scale;
    choice_combo<std::uint32_t>("##seq-scale", size_text(prefs.scale),
                                {{1, "Full Size"}, {2, "Half Size"}, {4, "Quarter Size"}}, scale);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Smaller frames fit more of the sequence in memory and play more smoothly");
    if (scale != scale_before) {
        prefs.scale = scale;
        for (Clip& c : state.clips) {
            c.cache->set_scale(scale);
            // The slot and the look generation are the same as before, so only forgetting what is
            // shown makes player_tick upload the frame at its new scale.
            c.shown.reset();
        }
    }
    if (state.clips.size() == 2) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        const std::pair<CompareMode, const char*> modes[] = {
            {CompareMode::A, "A"}, {CompareMode::Wipe, "Wipe"}, {CompareMode::B, "B"}};
        for (const auto& [mode, text] : modes) {
            ImGui::SameLine();
            // A Selectable without a width fills the rest of the line, so each gets the width of
            // its text and some margin.
            const ImVec2 size(ImGui::CalcTextSize(text).x + 12, ImGui::GetFrameHeight());
            if (ImGui::Selectable(text, state.compare == mode, 0, size)) state.compare = mode;
        }
    }
    // Has to come after the last control, since the right edge of the item drawn last is what is
    // measured.
    g_look_width = ImGui::GetItemRectMax().x - start;
}

void seq_player_bottom_bar(PlayerState& state, PlayerPrefs& prefs) {
    seq_player_timeline(state);
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    seq_player_controls(state, prefs);
}

void seq_player_layout(const gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs, bool& keep_open) {
    const ViewBox r{0, 0, frame.width, frame.height};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The backgrounds are painted first and the children have none of their own, so the bars'
    // controls and the picture end up on top.
    draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), kBackground);
    draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y0 + kTopBar), kBars);
    draw->AddRectFilled(ImVec2(r.x0, r.y1 - kBottomBar), ImVec2(r.x1, r.y1), kBars);
    const ImGuiWindowFlags child = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBackground;
    // The bars are dark in both themes, so their texts and controls are
    // drawn in the dark palette's colours.
    begin_dark_colours();
    ImGui::SetCursorScreenPos(ImVec2(r.x0 + 10, r.y0 + 4));
    if (ImGui::BeginChild("seq-top", ImVec2(std::max(r.width() - 20, 1.0f), 28), false, child))
        seq_player_top_bar(state, keep_open);
    // ImGui wants EndChild after every BeginChild, even one that returned false.
    ImGui::EndChild();
    // In a low window the two bars would leave no height or a negative one; at a height of 100 the
    // bottom edge becomes 37 in place of 12, so the view stays 1 point high.
    seq_player_view(state, ViewBox{r.x0, r.y0 + kTopBar, r.x1, std::max(r.y0 + kTopBar + 1, r.y1 - kBottomBar)});
    ImGui::SetCursorScreenPos(ImVec2(r.x0 + 10, r.y1 - 82));
    if (ImGui::BeginChild("seq-bottom", ImVec2(std::max(r.width() - 20, 1.0f), 76), false, child))
        seq_player_bottom_bar(state, prefs);
    ImGui::EndChild();
    end_dark_colours();
}

}  // namespace

// Belongs before the first texture is made: each texture keeps the release function it was created
// with, but replace is looked up anew and would be given ids from the other set.
void install_player_textures(bool gl) { textures() = gl ? gl_textures() : counted_textures(); }

// to_chars writes the shortest digits that give the same float back, in any locale: "23.976 fps",
// and "24 fps" without decimals.
std::string fps_text(float fps) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, fps);
    return std::string(buf, ec == std::errc() ? end : buf) + " fps";
}

// Gives one rectangle per run of equal non-zero flags. Four slots over 100 points, two loaded, one
// empty and one bad, give a run from 0 to 50 and a bad one from 75 to 100.
std::vector<TimelineRun> timeline_runs(const std::vector<std::uint8_t>& flags, float left, float width) {
    std::vector<TimelineRun> out;
    const std::size_t n = flags.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i + 1;
        while (j < n && flags[j] == flags[i]) ++j;
        if (flags[i] != 0) {
            const float x0 = left + float(i) * width / float(n);
            // At least one point wide, so that a single bad frame among thousands can still be
            // seen.
            const float x1 = std::max(left + float(j) * width / float(n), x0 + 1.0f);
            out.push_back({x0, x1, (flags[i] & kSlotBad) != 0});
        }
        i = j;
    }
    return out;
}

// The inverse of the timeline's drawing: with 10 slots over 500 points, x = 175 gives 3.5 and so
// slot 3, and the right edge gives 10, which is held to slot 9.
std::uint64_t timeline_slot(float x, float left, float width, std::uint64_t n) {
    if (n == 0) return 0;
    const double t = std::floor(double(x - left) / double(std::max(width, 1.0f)) * double(n));
    // Written as a negation so that NaN, which fails every comparison, also ends at slot 0.
    if (!(t > 0)) return 0;
    // The cap comes before the cast, because converting a double too large for the integer type is
    // undefined.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(t, 1e18)), n - 1);
}

// The first clip with a known size sets the shape for all of them, and 16:9 serves until there is
// one. At zoom 1 a picture of 1920 × 1080 in a view of 960 × 600 takes the smaller factor, 0.5,
// and is shown at 960 × 540.
ViewBox picture_box(const PlayerState& state, const ViewBox& v) {
    float w = 16, h = 9;
    for (const Clip& c : state.clips) {
        if (c.size[0] != 0) {
            w = float(c.size[0]);
            h = float(std::max<std::uint32_t>(c.size[1], 1));
            break;
        }
    }
    const float fit = std::min(v.width() / w, v.height() / h);
    const float pw = w * fit * state.zoom, ph = h * fit * state.zoom;
    const float cx = v.cx() + state.pan[0], cy = v.cy() + state.pan[1];
    return ViewBox{cx - pw / 2, cy - ph / 2, cx + pw / 2, cy + ph / 2};
}

// Changes the pan so that the point under the pointer stays where it is. `p` must be the box of
// the current zoom and pan. With both centres at 400, the pointer at 500 and the zoom going from 1
// to 2, the pan becomes 100 - 200 = -100: the centre moves to 300 and the point, now 200 from it,
// is still at 500.
void zoom_about(PlayerState& state, const ViewBox& v, const ViewBox& p, float mx, float my, float s) {
    if (s == 0.0f) return;
    // The exponential makes equal steps in and out cancel. At a limit z equals the old zoom, and
    // the formulas below then give back the old pan, so the picture doesn't drift.
    const float z = std::clamp(state.zoom * std::exp(0.002f * s), 0.05f, 64.0f);
    state.pan[0] = (mx - v.cx()) - (mx - p.cx()) * z / state.zoom;
    state.pan[1] = (my - v.cy()) - (my - p.cy()) * z / state.zoom;
    // Stored last, since both lines above divide by the old zoom.
    state.zoom = z;
}

// The order matters: a new LUT is taken in and the clock moved before the loaders are steered and
// the textures checked, so these work with the frame and look of this tick.
void player_tick(gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs) {
    TickOutcome out;
    take_lut_choice(frame, state, prefs);
    take_lut_answer(state, prefs, out);
    advance_clock(state, ImGui::GetTime(), prefs);
    steer_loaders(state);
    PlayerTextures& tex = textures();
    if (!tex.create) tex = counted_textures();
    for (Clip& clip : state.clips) {
        const std::uint64_t s = clip.slot_for(state.frame);
        // A clip is current only when both its slot and its look match, so a paused player
        // converts and uploads nothing.
        if (clip.shown && *clip.shown == std::pair{s, state.look_generation}) continue;
        const std::shared_ptr<const Frame> f = clip.cache->frame(s);
        // A frame not loaded yet leaves the old texture and `shown` as they are, and the next tick
        // tries again.
        if (!f) continue;
        display_pixels(state, *f, prefs.view, clip.pixels);
        const std::vector<std::uint8_t>& rgba = clip.pixels;
        if (!clip.texture || clip.texture->id() == 0) {
            clip.texture.emplace(tex.create(rgba.data(), f->width, f->height), tex.release);
        } else {
            // clip.size still holds the size of the last upload here, so the comparison has to
            // come before it is updated below.
            const bool resized = clip.size != std::array<std::uint32_t, 2>{f->width, f->height};
            tex.replace(clip.texture->id(), rgba.data(), f->width, f->height, resized);
        }
        clip.shown = std::pair{s, state.look_generation};
        clip.size = {f->width, f->height};
        clip.info = f->description;
    }
    request_repaints(state, out);
    if (out.repaint_now) frame.request_repaint();
    if (out.repaint_after_ms) frame.request_repaint_after(std::chrono::milliseconds(*out.repaint_after_ms));
}

// Gives true when the player should close, and Escape then leaves the other keys untouched. Each
// key that is used is marked consumed.
bool seq_player_keys(gui::FrameInput& input, PlayerState& state, Ends ends, std::uint64_t n) {
    using gui::Key;
    const gui::Mods plain{};
    if (input.consume(Key::Escape, plain) > 0) return true;
    const bool space = input.consume(Key::Space, plain) > 0;
    if (space) apply_transport(state, Transport::Space, ends);
    // K is consumed even when Space came in the same frame, but then does nothing, so the two
    // don't both act on playback.
    if (input.consume(Key::K, plain) > 0 && !space) apply_transport(state, Transport::K, ends);
    if (input.consume(Key::L, plain) > 0) apply_transport(state, Transport::L, ends);
    if (input.consume(Key::J, plain) > 0) apply_transport(state, Transport::J, ends);
    for (Key key : {Key::Right, Key::Left}) {
        for (gui::KeyPress& p : input.presses) {
            // Each press is counted on its own, so two presses of Right and one with Shift in the
            // same frame move 12 frames. Presses with Ctrl are left unconsumed.
            if (p.consumed || p.key != key || p.mods.ctrl) continue;
            p.consumed = true;
            const std::int64_t k = p.mods.shift ? 10 : 1;
            step_frames(state, key == Key::Right ? k : -k);
        }
    }
    if (input.consume(Key::Home, plain) > 0) apply_transport(state, Transport::First, ends);
    if (input.consume(Key::End, plain) > 0 && n > 0) apply_transport(state, Transport::Last, ends);
    if (input.consume(Key::F, plain) > 0) {
        state.zoom = 1.0f;
        state.pan = {0, 0};
    }
    return false;
}

bool seq_player_window(gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs) {
    // The bars take clips.front() without a test, so a state without frames is turned away before
    // anything is drawn.
    if (state.slot_count() == 0) return false;
    // The keys come before the tick, so a step or seek is already in the picture drawn in this
    // frame.
    if (frame.input && seq_player_keys(*frame.input, state, prefs.ends, state.slot_count())) return false;
    player_tick(frame, state, prefs);
    bool keep_open = true;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBackground;
    if (ImGui::Begin("seq-player", nullptr, flags)) {
        // The styles are needed only by Begin itself; popping them here keeps the plain padding
        // and borders for the children and popups inside. The other branch must pop them too, and
        // End is called in both cases.
        ImGui::PopStyleVar(3);
        seq_player_layout(frame, state, prefs, keep_open);
    } else {
        ImGui::PopStyleVar(3);
    }
    ImGui::End();
    return keep_open;
}

void open_sequence_player(std::optional<PlayerState>& player, const PlayerPrefs& prefs, std::vector<FrameList> lists) {
    // Without lists an already open player stays as it is.
    if (lists.empty()) return;
    // Set before the state is opened, so that server paths can be read from the moment the loaders
    // start.
    set_server_frame_reader(ServerFrameReader{
        [](std::string_view p) { return parse_server_path(p).has_value(); },
        [](const std::string& p, std::uint64_t limit) -> std::expected<std::vector<std::uint8_t>, std::string> {
            auto bytes = read_server_file(p, limit);
            if (!bytes) return std::unexpected(bytes.error().text);
            std::vector<std::uint8_t> out(bytes->size());
            // The data pointer of an empty vector may be null, which memcpy must not be given even
            // for a size of zero.
            if (!bytes->empty()) std::memcpy(out.data(), bytes->data(), bytes->size());
            return out;
        }});
    PlayerState fresh = open_player_state(lists, prefs);
    // The older player (if any) goes after the new loaders started.
    player = std::move(fresh);
}

// Gives true while the player stays open. Once it asks to close, its state is destroyed here, and
// the extra repaint lets the next frame draw without it.
bool sequence_player_frame(std::optional<PlayerState>& player, PlayerPrefs& prefs, gui::Frame& frame) {
    if (!player) return false;
    if (seq_player_window(frame, *player, prefs)) return true;
    player.reset();
    frame.request_repaint();
    return false;
}

}  // namespace quill
