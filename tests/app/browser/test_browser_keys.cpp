// The scan browser's key map: one action a frame in a fixed order of tests.
#include <gtest/gtest.h>

#include <limits>

#include "app/browser/browser_keys.hpp"
#include "gui/input.hpp"

namespace quill {
namespace {

using gui::Key;
using gui::Mods;
using Kind = BrowserKey::Kind;

// Builds one frame's input from key and modifier pairs and keeps their order, so a test can find a
// press by its place in the argument list. `held` fills the frame's own modifiers, which are
// separate from those stored with each press.
gui::FrameInput presses(std::initializer_list<std::pair<Key, Mods>> keys, Mods held = {}) {
    gui::FrameInput in;
    for (auto [k, m] : keys) in.presses.push_back({k, m});
    in.mods = held;
    return in;
}

// Each row is one frame and the single action it must give. Ctrl turns Down into Open, while Shift
// or Alt leaves it a plain Move.
TEST(BrowserKeys, OrderOfTests) {
    const Mods ctrl{.ctrl = true}, shift{.shift = true}, alt{.alt = true}, ctrl_shift{.ctrl = true, .shift = true};
    // browser_keys is given no item count, so End is expected as a jump to the largest 64-bit
    // number. Whoever carries out the jump has to clamp it.
    const auto big = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* what;
        std::vector<std::pair<Key, Mods>> keys;
        BrowserLayout layout;
        BrowserKey expected;
    } cases[] = {
        {"Alt+Left", {{Key::Left, alt}}, BrowserLayout::List, {Kind::Back}},
        {"Alt+Right", {{Key::Right, alt}}, BrowserLayout::List, {Kind::Forward}},
        {"Ctrl+Up", {{Key::Up, ctrl}}, BrowserLayout::List, {Kind::Up}},
        {"Backspace", {{Key::Backspace, {}}}, BrowserLayout::List, {Kind::Up}},
        {"Ctrl+Down", {{Key::Down, ctrl}}, BrowserLayout::List, {Kind::Open}},
        {"Ctrl+A", {{Key::A, ctrl}}, BrowserLayout::List, {Kind::SelectAll}},
        {"Ctrl+T", {{Key::T, ctrl}}, BrowserLayout::List, {Kind::NewTab}},
        {"Ctrl+W", {{Key::W, ctrl}}, BrowserLayout::List, {Kind::CloseTab}},
        {"Ctrl+Shift+Tab", {{Key::Tab, ctrl_shift}}, BrowserLayout::List, {Kind::CycleTab, -1}},
        {"Ctrl+Tab", {{Key::Tab, ctrl}}, BrowserLayout::List, {Kind::CycleTab, 1}},
        {"Ctrl+Shift+N", {{Key::N, ctrl_shift}}, BrowserLayout::List, {Kind::NewFolder}},
        {"Ctrl+Shift+Z is Redo", {{Key::Z, ctrl_shift}}, BrowserLayout::List, {Kind::Redo}},
        {"Ctrl+Y", {{Key::Y, ctrl}}, BrowserLayout::List, {Kind::Redo}},
        {"Ctrl+Z", {{Key::Z, ctrl}}, BrowserLayout::List, {Kind::Undo}},
        {"Down", {{Key::Down, {}}}, BrowserLayout::Icons, {Kind::Move, 4}},
        {"Shift+Down", {{Key::Down, shift}}, BrowserLayout::List, {Kind::Move, 1}},
        {"Alt+Down", {{Key::Down, alt}}, BrowserLayout::List, {Kind::Move, 1}},
        {"Up", {{Key::Up, {}}}, BrowserLayout::Icons, {Kind::Move, -4}},
        {"Home", {{Key::Home, {}}}, BrowserLayout::List, {Kind::Jump, 0}},
        {"End", {{Key::End, {}}}, BrowserLayout::List, {Kind::Jump, big}},
        {"Page Down", {{Key::PageDown, {}}}, BrowserLayout::Icons, {Kind::Move, 80}},
        {"Page Up", {{Key::PageUp, {}}}, BrowserLayout::List, {Kind::Move, -20}},
        {"Icons: Left and Right, Right first", {{Key::Left, {}}, {Key::Right, {}}}, BrowserLayout::Icons, {Kind::Move, 1}},
        {"Icons: Left", {{Key::Left, {}}}, BrowserLayout::Icons, {Kind::Move, -1}},
        {"Columns: Right", {{Key::Right, {}}}, BrowserLayout::Columns, {Kind::Into}},
        {"Columns: Left", {{Key::Left, {}}}, BrowserLayout::Columns, {Kind::Up}},
        {"List: Right", {{Key::Right, {}}}, BrowserLayout::List, {Kind::None}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gui::FrameInput in;
        // presses() takes an initializer_list, which a vector can't be turned into, so the row's
        // keys are copied here.
        for (auto [k, m] : c.keys) in.presses.push_back({k, m});
        // With a step of 4, Down moves 4 and Page Down 20 steps, or 80. With a step of 1, Page Up
        // is -20. Left and Right in Icons move by 1 whatever the step.
        const std::int64_t step = c.layout == BrowserLayout::Icons ? 4 : 1;
        EXPECT_EQ(browser_keys(in, step, c.layout, ""), c.expected);
        // A key that led to an action must be marked consumed, so that nothing later in the frame
        // acts on it again. With two presses either mark will do.
        if (c.expected.kind != Kind::None) {
            EXPECT_TRUE(in.presses.front().consumed || in.presses.back().consumed);
        }
    }
}

TEST(BrowserKeys, PasteLeavesOtherKeysAndTypedText) {
    // A paste and a Down in one frame: Paste, and Down is left for others.
    gui::FrameInput in = presses({{Key::Down, {}}, {Key::V, {.ctrl = true}}});
    EXPECT_EQ(browser_keys(in, 1, BrowserLayout::List, "/a\n/b"), (BrowserKey{Kind::Paste, 0, "/a\n/b"}));
    EXPECT_FALSE(in.presses[0].consumed);
    EXPECT_TRUE(in.presses[1].consumed);
    gui::FrameInput ins = presses({{Key::Insert, {.shift = true}}});
    EXPECT_EQ(browser_keys(ins, 1, BrowserLayout::List, "x"), (BrowserKey{Kind::Paste, 0, "x"}));
    // Ctrl+Insert is Copy, no paste.
    gui::FrameInput copy = presses({{Key::Insert, {.ctrl = true}}});
    // Paste text is offered here, so the refusal can only come from the key combination.
    EXPECT_EQ(first_paste_text(copy, "x"), std::nullopt);

    gui::FrameInput typed;
    typed.text = "ab";
    EXPECT_EQ(browser_keys(typed, 1, BrowserLayout::List, ""), (BrowserKey{Kind::TypeAhead, 0, "ab"}));
    // No key is pressed here: the modifier held during the frame is enough to turn typed text from
    // TypeAhead into no action.
    typed.mods = {.ctrl = true};
    EXPECT_EQ(browser_keys(typed, 1, BrowserLayout::List, ""), BrowserKey{});
    gui::FrameInput none;
    EXPECT_EQ(browser_keys(none, 1, BrowserLayout::List, ""), BrowserKey{});
}

}  // namespace
}  // namespace quill
