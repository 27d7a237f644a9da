// The About window: its facts, the copied line, and "More about
// Quillaton…" opening the help window beside it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "app/help/window.hpp"
#include "gui/harness.hpp"

namespace quill {
std::span<const BookFile> fixture_pages();
std::span<const BookFile> fixture_pictures();

namespace {

TEST(About, DetailsLineAndFacts) {
    // The expected text spells out the version, platform and architecture, so a version bump or a
    // build for another platform needs this string changed too. The flag in RendererInfo becomes
    // the closing yes or no.
    EXPECT_EQ(about_details_line(RendererInfo{"OpenGL 4.5 (llvmpipe)", true}),
              "Quillaton 0.2.0 \u00b7 linux x86_64 \u00b7 drawing: OpenGL 4.5 (llvmpipe) \u00b7 administrator: yes");
    EXPECT_TRUE(about_details_line(RendererInfo{"x", false}).ends_with("administrator: no"));
    EXPECT_EQ(about_system_text(), "linux (x86_64)");
}

TEST(About, SettingsFolderOrNone) {
    EXPECT_EQ(about_settings_folder(std::string("/home/u/.config/Quillaton/data")), "/home/u/.config/Quillaton/data");
    EXPECT_EQ(about_settings_folder(std::nullopt), "(none)");
}

// Hands the window the same RendererInfo in every frame, which is what lets the copied text be
// compared exactly. Saving does nothing and toolkit state isn't persisted.
struct AboutApp final : gui::Application {
    HelpState help;
    void update(gui::Frame& f) override { help_window(help, f, RendererInfo{"test", true}); }
    void save(SettingsStore&) override {}
    bool persist_toolkit_state() const override { return false; }
};

// The centre of the About window's button with that label.
ImVec2 about_button(gui::Harness& h, const char* label) {
    ImGui::SetCurrentContext(h.context());
    ImGuiWindow* w = ImGui::FindWindowByName("About Quillaton");
    EXPECT_TRUE(w);
    // The ID is hashed from the label and the window's own ID, so the label must match the
    // button's text exactly, the ellipsis included.
    const ImGuiID id = w->GetID(label);
    ImGui::SetFocusID(id, w);
    // ImGui records the focused item's rectangle while that item is drawn, so a frame has to pass
    // before NavRectRel describes this button.
    h.frame();
    const ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[ImGuiNavLayer_Main]);
    return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2);
}

TEST(About, CopyAndMoreAbout) {
    AboutApp app;
    app.help.load_book = [] {
        const BookFile pages[] = {{"about/about.md", "# About\n"}, {"index.md", "# Home\n"}};
        return build_help_book(pages, {});
    };
    app.help.about_open = true;
    gui::Harness h;
    h.set_app(&app);
    // The About window must have been drawn before about_button can find it by name.
    h.frames(2);
    ImVec2 copy = about_button(h, "Copy details");
    h.click(copy.x, copy.y);
    h.frame();
    EXPECT_EQ(h.clipboard(), about_details_line(RendererInfo{"test", true}));
    // The help window open elsewhere: its page goes onto Back.
    help_open_page(app.help, "index.md");
    h.frame();
    // Opening the help window can put it in front; focusing About raises it again, so the click
    // lands on its button.
    ImGui::SetWindowFocus("About Quillaton");
    h.frame();
    ImVec2 more = about_button(h, "More about Quillaton\u2026");
    h.click(more.x, more.y);
    h.frame();
    EXPECT_EQ(app.help.current, (HelpLoc{"about/about.md", std::nullopt}));
    // The move to about/about.md pushed the page shown until then, index.md, onto Back.
    EXPECT_EQ(app.help.back.back(), (HelpLoc{"index.md", std::nullopt}));
    EXPECT_TRUE(app.help.about_open);
    EXPECT_TRUE(app.help.open);
}

}  // namespace
}  // namespace quill
