// The status bar of Storage Analysis says "Scan settings changed." when a
// setting that shapes a scan differs from the one the tree was scanned
// with, and not for the scanner's thread count.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "gui/harness.hpp"
#include "scan/synthetic.hpp"

namespace quill {
namespace {

// The warning colour of the status bar's texts, drawn anywhere this frame.
bool warning_drawn() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active) continue;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == IM_COL32(230, 160, 40, 255)) return true;
    }
    return false;
}

TEST(ScanSettingsChanged, ShownForSkipHiddenNotForThreads) {
    gui::Harness harness;
    auto app = App::create(AppStart{});
    app->switch_workspace(Workspace::Analysis);
    auto tree = std::make_shared<const ScanNode>(synthetic_tree(50));
    install_analysis(*app, Analysis{.root_path = "/data", .tree = tree, .ext_stats = extension_stats(*tree), .scan_settings = app->settings, .scan_secs = 0.1f, .analysed_at = 5});
    harness.set_app(app.get());
    harness.frames(3);
    EXPECT_FALSE(warning_drawn());
    app->settings.threads = 7;
    harness.frames(2);
    EXPECT_FALSE(warning_drawn());
    app->settings.skip_hidden = !app->settings.skip_hidden;
    harness.frames(2);
    EXPECT_TRUE(warning_drawn());
}

}  // namespace
}  // namespace quill
