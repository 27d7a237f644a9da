// Draws the sunburst of a generated tree in a real OpenGL window, with the
// map toolbar and the map style selector above it, and saves PNGs for
// review: sunburst_shots OUTPUT_FOLDER. Run it under xvfb-run (see
// sunburst_shots.sh).
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/analysis/map_toolbar.hpp"
#include "app/analysis/sunburst.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "gui/shell.hpp"
#include "shot_window.hpp"
#include "scan/synthetic.hpp"

namespace {

using quill::shots::kHeight;
using quill::shots::kWidth;
using quill::shots::save_png;

// One picture to draw. An empty focus path is the root of the tree and {0} is its first child;
// hover asks for the pointer to be placed over a segment before the picture is saved.
struct Shot {
    const char* file;
    quill::NodePath focus;
    quill::ColourMode mode;
    bool dark;
    bool hover;  // the pointer over the first ring's largest folder
};

}  // namespace

int main(int argc, char** argv) {
    using namespace quill;
    // Without an argument the pictures go into the current folder.
    const std::string out = argc > 1 ? argv[1] : ".";
    shots::ShotWindow win;
    if (!win.open()) return 1;
    SDL_Window* window = win.window;
    const gui::Fonts* fonts = &win.fonts;
    ImGuiIO& io = ImGui::GetIO();

    // The name is set while the node is still mutable; after the move into the shared pointer the
    // tree is const, and all the shots draw that same one.
    ScanNode generated = synthetic_tree(200'000);
    generated.name = "synthetic";
    auto tree = std::make_shared<const ScanNode>(std::move(generated));
    const auto exts = extension_stats(*tree);
    auto colours = std::make_shared<const ExtColourMap>(build_extension_colours(exts, false));

    const Shot shots[] = {
        {"sunburst-type.png", {}, ColourMode::Type, true, true},
        {"sunburst-focus-age.png", {0}, ColourMode::Age, true, false},
        {"sunburst-light.png", {}, ColourMode::Type, false, false},
    };
    // A picture that can't be saved is counted and the loop goes on, so one failure doesn't lose
    // the others; the count decides the exit code.
    int failures = 0;
    for (const Shot& shot : shots) {
        shot.dark ? ImGui::StyleColorsDark() : ImGui::StyleColorsLight();
        // The models below hold plain pointers to these locals, so they must outlive the frame
        // loop. They are made anew for each shot, so no focus, selection or hover text carries
        // over from the one before.
        NodePath focus = shot.focus;
        std::optional<NodePath> selection = NodePath{1};
        std::optional<std::string> hover;
        Settings settings = Settings::defaults();
        SunburstModel model;
        model.tree = tree;
        model.focus = &focus;
        model.selection = &selection;
        model.hover_text = &hover;
        model.settings = &settings;
        model.look_inputs.ext_colours = colours;
        model.look_inputs.mode = shot.mode;
        model.dark = shot.dark;
        model.tooltip = [](const NodePath&) { return std::string(); };
        // Kept across the four frames of a shot: the segments cached by one frame's drawing tell
        // the next frame where to put the pointer.
        SunburstState state;
        MapView view;
        MapNavModel nav;
        nav.tree = tree.get();
        nav.focus = &focus;
        nav.selection = &selection;
        nav.sunburst = true;
        nav.view = &view;
        bool sunburst = true;
        gui::Panels panels;
        gui::FrameInput input;
        gui::Frame frame;
        frame.context = ImGui::GetCurrentContext();
        frame.input = &input;
        frame.panels = &panels;
        frame.fonts = &*fonts;
        frame.width = kWidth;
        frame.height = kHeight;
        // -FLT_MAX is the toolkit's mark for no pointer. The io object is shared by the shots, so
        // without this reset a shot would start with the pointer where the hovering one left it.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (int f = 0; f < 4; ++f) {
            // Frame 0 has nothing cached yet, so the pointer moves from frame 1 on and the saved
            // frame 3 is drawn with it in place.
            if (shot.hover && f > 0 && !state.cache.segments.empty()) {
                // The middle of the first ring's first segment.
                const auto& s = state.cache.segments.front();
                // Halfway through the segment's angle, which counts clockwise from the top: 0
                // points straight up and a quarter turn points right, hence sine for x and minus
                // cosine for y.
                const float a = (s.start + s.end) / 2;
                // The bar takes the top 40 pixels, so the map's centre lies 20 pixels below the
                // window's.
                const float cx = kWidth / 2.0f, cy = (kHeight + 40) / 2.0f;
                // This repeats the sunburst's own layout and must change along with it, or the
                // pointer misses the ring.
                const float r = std::max(std::min<float>(kWidth, kHeight - 40) * 0.5f - 10, 30.0f);
                // The hole is 0.17 of the radius and six rings share the rest. With r = 300 the
                // hole ends at 51, a ring is 41.5 wide, and the middle of the first is 71.75 from
                // the centre.
                const float rm = r * 0.17f + (r - r * 0.17f) / 6 * 0.5f;
                io.MousePos = ImVec2(cx + rm * std::sin(a), cy - rm * std::cos(a));
            }
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            ImGui::PushFont(fonts->regular);
            panels.begin_frame(Rect{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)});
            // The bar's 40 is the same 40 that the pointer arithmetic above takes off the height.
            panels.panel(gui::PanelSide::Top, "bar", gui::PanelOptions{40, 40, 40, false}, [&] {
                map_toolbar(true, nav);
                ImGui::SameLine(0, 30);
                dock_map_style_selector(sunburst);
            });
            panels.central("map", [&] { draw_sunburst(model, state, frame); });
            panels.end_frame();
            ImGui::PopFont();
            ImGui::Render();
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (f == 3) {
                // The picture is taken once drawing has finished and before the swap, after which
                // the back buffer's contents are undefined.
                glFinish();
                if (!save_png(out + "/" + shot.file)) {
                    std::fprintf(stderr, "%s was not saved\n", shot.file);
                    ++failures;
                }
            }
            SDL_GL_SwapWindow(window);
        }
        std::printf("%s: %zu segments, hover %s\n", shot.file, state.cache.segments.size(),
                    hover ? hover->c_str() : "none");
    }
    // The renderer's shutdown frees OpenGL objects and needs the toolkit's context, so it comes
    // before both contexts are destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(win.gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
