/*
 * Sets up the toolkit's io, feeds input to it and runs a frame around the application's update.
 * Most feed functions write the same fact twice, to io for the toolkit's widgets and to FrameInput
 * for the application, and the two must agree. Input has to be fed before run_frame, because
 * NewFrame works from the io state it finds.
 */
#include "gui/shell.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/persisted_flags.hpp"

namespace quill::gui {
namespace {
// The Key value itself is the index into KeysDown, for the key map and feed_key alike.
int index_of(Key k) { return static_cast<int>(k); }

// Escape closes the topmost menu or popup and goes no further, so what lies
// under it (a list's selection) keeps it. A modal question answers Escape
// itself, so it is left to its own code.
void escape_closes_popup(FrameInput& input) {
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.empty() || !input.pressed(Key::Escape, kNoMods)) return;
    // A popup that has been opened but not yet drawn has no window here; Escape is then left
    // alone.
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    if (!top || (top->Flags & ImGuiWindowFlags_Modal)) return;
    // The first argument is how many popups stay open: with three open it is 2, so only the
    // topmost closes. The true gives the focus back to the window beneath.
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    input.consume(Key::Escape, kNoMods);
}
}

void configure_io(ImGuiIO& io) {
    // The flags' section must be known before the saved state is read.
    install_persisted_flags(ImGui::GetCurrentContext());
    // Without a file name the toolkit neither loads nor saves its state by itself.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.KeyMap[ImGuiKey_Tab] = index_of(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = index_of(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = index_of(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = index_of(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = index_of(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = index_of(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = index_of(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = index_of(Key::Home);
    io.KeyMap[ImGuiKey_End] = index_of(Key::End);
    io.KeyMap[ImGuiKey_Insert] = index_of(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = index_of(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = index_of(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = index_of(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = index_of(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = index_of(Key::Escape);
    // Both Enter keys arrive as Key::Enter, so they share one index and widgets can't tell them
    // apart.
    io.KeyMap[ImGuiKey_KeyPadEnter] = index_of(Key::Enter);
    io.KeyMap[ImGuiKey_A] = index_of(Key::A);
    io.KeyMap[ImGuiKey_C] = index_of(Key::C);
    io.KeyMap[ImGuiKey_V] = index_of(Key::V);
    io.KeyMap[ImGuiKey_X] = index_of(Key::X);
    io.KeyMap[ImGuiKey_Y] = index_of(Key::Y);
    io.KeyMap[ImGuiKey_Z] = index_of(Key::Z);
}

// The record's copy also serves SdlInput::apply, which compares the next key event's modifiers
// with it.
void feed_mods(ImGuiIO& io, FrameInput& input, Mods mods) {
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.super;
    input.mods = mods;
}

// Modifiers are set first, so they take effect for Unknown too. A release only clears the held
// state; presses and repeats are also listed in order.
void feed_key(ImGuiIO& io, FrameInput& input, Key key, bool down, Mods mods, bool repeat) {
    feed_mods(io, input, mods);
    if (key == Key::Unknown) return;
    io.KeysDown[index_of(key)] = down;
    if (down) input.presses.push_back(KeyPress{key, mods, repeat, false});
}

void feed_text(ImGuiIO& io, FrameInput& input, const std::string& utf8) {
    // Appended, since one frame may take several text events: "a" then "b" leaves "ab".
    input.text += utf8;
    io.AddInputCharactersUTF8(utf8.c_str());
}

void feed_mouse_pos(ImGuiIO& io, FrameInput& input, float x, float y) {
    io.MousePos = ImVec2(x, y);
    input.pointer_inside = true;
}

void feed_mouse_left(ImGuiIO& io, FrameInput& input) {
    // This position is the toolkit's mark for no mouse, so nothing stays hovered.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    input.pointer_inside = false;
}

void feed_mouse_button(ImGuiIO& io, int button, bool down) {
    // The bounds are those of MouseDown; other numbers, such as -1, are ignored.
    if (button >= 0 && button < 5) io.MouseDown[button] = down;
}

void feed_wheel(ImGuiIO& io, FrameInput& input, float dx, float dy) {
    // Steps add up within a frame: two of 0.5 scroll by 1.
    io.MouseWheelH += dx;
    io.MouseWheel += dy;
    input.wheel_x += dx;
    input.wheel_y += dy;
}

// Popups get Escape before the application sees any input, and raw_input may still change that
// input before update reads it.
void run_frame(Application& app, Frame& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(frame.width, frame.height);
    ImGui::NewFrame();
    if (frame.fonts && frame.fonts->regular) ImGui::PushFont(frame.fonts->regular);
    frame.panels->begin_frame(Rect{0, 0, frame.width, frame.height});
    if (frame.input) escape_closes_popup(*frame.input);
    app.raw_input(*frame.input);
    app.update(frame);
    frame.panels->end_frame();
    // Tests the same condition as the push, so the frame's fonts must not change during the
    // update.
    if (frame.fonts && frame.fonts->regular) ImGui::PopFont();
    ImGui::Render();
    // A layout that changed in this frame is asked to be drawn again.
    if (frame.panels->layout_changed()) frame.request_repaint();
}

}  // namespace quill::gui
