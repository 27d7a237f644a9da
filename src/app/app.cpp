#include "app.hpp"

#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "app/analysis/lifecycle.hpp"
#include "app/cpu_map_texture.hpp"
#include "app/theme.hpp"
#include "base/utf8.hpp"
#include "format.hpp"
#include "platform/admin.hpp"
#include "store.hpp"
#include "synthetic.hpp"

namespace quill {
namespace {

// An environment variable counts as set only when its value is UTF-8.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string renderer_description(const std::optional<gui::RendererState>& renderer) {
    if (!renderer) return "unknown";
    switch (renderer->renderer) {
        case gui::Renderer::OpenGl: return "OpenGL 3.3";
        case gui::Renderer::Compat: return "OpenGL 2.1 compatibility (map drawn on the CPU)";
    }
    return "unknown";
}

std::unique_ptr<App> App::create(const AppStart& start) {
    std::unique_ptr<App> app(new App());
    App& a = *app;
    a.store = start.store;
    // 1. Palettes.
    install_theme_styles(ImGui::GetCurrentContext());
    // 2. Settings.
    if (start.store)
        if (auto s = load_record<Settings>(*start.store, "settings")) a.settings = std::move(*s);
    // 3. Administrator choice.
    a.is_admin = platform::is_administrator();
    a.settings.admin = read_admin_mode();
    a.admin_prompt_pending = a.settings.admin == AdminMode::Ask && !a.is_admin;
    // 4. Files record.
    FilesPrefs files_prefs;
    if (start.store)
        if (auto p = load_files_prefs(*start.store, "files")) files_prefs = std::move(*p);
    // 5. Start workspace.
    if (start.start_path || start.compare || env_value("VORNIK_SYNTHETIC"))
        files_prefs.workspace = Workspace::Analysis;
    // 6. The settings window and the other members keep their start values.
    a.all_fs = start.all_fs;
    // 7. Folder text.
    if (start.start_path) {
        a.scan_text = path_lossy_string(std::string_view(*start.start_path));
        a.analysis.picked_path = *start.start_path;  // the scan takes the bytes as given
    } else {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        a.scan_text = ec ? std::string() : path_lossy_string(std::string_view(cwd.native()));
    }
    // 8. Map view.
    // (on the interface thread, whose OpenGL context is current in a window)
    bool gl_context = start.renderer && start.renderer->renderer == gui::Renderer::OpenGl;
    // CPU tile textures need the window's OpenGL context (either renderer).
    a.map_view = MapView(TileRenderer::create(gl_context),
                         start.renderer ? std::make_shared<GlMapTextures>() : nullptr);
    // 9. No native window handle is needed on this system.
    // 10. Custom filter.
    if (start.store)
        if (auto c = load_custom_prefs(*start.store, "custom_filter")) a.custom.prefs = std::move(*c);
    // 11. Scan browser, then the Files workspace.
    a.browser = Browser{};
    a.files = FilesState(files_prefs);
    // 12. Renderer description.
    a.renderer_text = renderer_description(start.renderer);
    if (start.store && start.store->notice()) a.notice = *start.store->notice();
    // 14. Drive list.
    a.refresh_drives();
    // 15. The generated stand-in tree.
    if (env_value("VORNIK_SYNTHETIC")) {
        if (auto n = synthetic_request_from_env()) {
            auto tree = std::make_shared<ScanNode>(synthetic_tree(*n));
            auto exts = extension_stats(*tree);
            a.set_scan_result(std::move(tree), "synthetic", std::move(exts));
            return app;
        }
    }
    // 16, 17. Developer filter variables.
    if (auto f = env_value("VORNIK_FILTER")) a.set_custom_filter(*f);
    if (env_value("VORNIK_FILTER_ONLY")) a.custom.prefs.mode = FilterMode::Only;
    // 18, 19. Snapshot to compare with, scan of PATH.
    if (start.compare) a.open_snapshot(*start.compare);
    if (start.start_path) a.start_scan();
    return app;
}

void App::save(SettingsStore& out) {
    if (skip_final_save) return;
    save_record(out, "settings", settings);
    save_custom_prefs(out, "custom_filter", custom.prefs);
    save_files_prefs(out, "files", files.to_prefs());
}

void App::save_now() {
    if (!store) return;
    save(*store);
    if (auto r = store->flush(); !r) log_store_problem(r.error().message);
}

std::array<float, 4> App::clear_color() const {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

void App::switch_workspace(Workspace to) {
    if (files.workspace == to) return;
    if (to == Workspace::Remote || files.workspace == Workspace::Remote) files.switch_desk(to);
    files.workspace = to;
}

// --- the Storage Analysis workspace ----------------------------------------

void App::start_scan() {
    started.push_back("scan " + scan_text);
    quill::start_scan(*this);
}
void App::set_custom_filter(const std::string& pattern) {
    custom.text = pattern;
    started.push_back("filter " + pattern);
}
void App::open_snapshot(const std::string& file) { started.push_back("snapshot " + file); }
void App::refresh_drives() {
    started.push_back("drives");
    quill::refresh_drives(*this);
}

void App::set_scan_result(std::shared_ptr<const ScanNode> t, std::string root, std::vector<ExtStat> exts) {
    analysis.unreadable_at.clear();
    last_unreadable = 0;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    install_tree(*this, std::move(root), std::move(t), std::move(exts), 0.0f,
                 now < 0 ? 0 : static_cast<std::uint64_t>(now), settings);
}

}  // namespace quill
