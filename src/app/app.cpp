#include "app/player/seq_player.hpp"
#include "app/app.hpp"
#include "app/places/quick_access.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/preview_pane.hpp"

#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/analysis/changes.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/cpu_map_texture.hpp"
#include "app/commands/rename_journal.hpp"
#include "gui/theme.hpp"
#include "base/release.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "app/shell/format.hpp"
#include "platform/admin.hpp"
#include "platform/icons.hpp"
#include "fsys/outside.hpp"
#include "settings/datafolder.hpp"
#include "settings/store.hpp"
#include "scan/synthetic.hpp"

namespace quill {
namespace {

// An environment variable counts as set only when its value is UTF-8.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// The renderer description shown in the help window's About view.
std::string renderer_description(const std::optional<gui::RendererState>& renderer) {
    if (!renderer) return "unknown";
    switch (renderer->renderer) {
        case gui::Renderer::OpenGl: return "OpenGL 3.3";
        case gui::Renderer::Compat: return "OpenGL 2.1 compatibility (map drawn on the CPU)";
    }
    return "unknown";
}

// What the window says once the stored text of a saved record that was read
// in part, or not at all, has been kept aside; nothing for other keys.
std::optional<std::string> kept_aside_notice(std::string_view key, const std::string& file) {
    std::string_view what;
    if (key == "files") what = "the file manager's saved places and views";
    else if (key == "custom_filter") what = "the Custom filter's saved patterns and presets";
    else return std::nullopt;
    return fmt::format("Quillaton couldn't read all of {}; anything it could read is back. "
                       "Nothing is lost: the saved text as it was is kept as {}.",
                       what, path_lossy_string(std::string_view(file)));
}

}  // namespace

std::unique_ptr<App> App::create(const AppStart& start) {
    std::unique_ptr<App> app(new App());
    App& a = *app;
    // Trees and tiles are freed on many threads: their memory goes back.
    keep_little_free_memory();
    a.shell.release_pages = [] { spawn_detached("", return_free_pages); };
    // Folders inside archives are listed from the archive reader.
    install_archive_listing();
    install_server_listing();
    a.shell.store = start.store;
    a.answer_services();
    // Saves and copies of an earlier run that were cut short left part files
    // behind, and a batch rename cut short its items under temporary names.
    if (start.store) {
        remove_stale_saves();
        sweep_abandoned_copies();
        sweep_preview_copies();
        a.item_commands.rename_journal_folder = storage_folder();
        if (a.item_commands.rename_journal_folder)
            a.ops.status = recover_batch_renames(*a.item_commands.rename_journal_folder).status();
    }
    // Palettes.
    install_theme_styles(ImGui::GetCurrentContext());
    // Settings and the administrator choice.
    if (start.store)
        if (auto s = load_record<Settings>(*start.store, "settings")) a.settings = std::move(*s);
    a.admin.is_admin = platform::is_administrator();
    a.settings.admin = read_admin_mode();
    a.admin.prompt_pending = a.settings.admin == AdminMode::Ask && !a.admin.is_admin;
    // The Files record and the workspace to start in.
    FilesPrefs files_prefs;
    if (start.store)
        if (auto p = load_files_prefs(*start.store, "files")) files_prefs = std::move(*p);
    if (start.start_path || start.compare || env_value("VORNIK_SYNTHETIC"))
        files_prefs.workspace = Workspace::Analysis;
    a.files = FilesState(files_prefs);
    // The marks of items (a test's App, built without a store, keeps them in memory).
    if (start.store) a.marks = load_marks(marks_file_path());
    if (auto notice = a.marks.take_notice()) a.shell.notice = std::move(*notice);
    a.files.sidebar.quick_rx = start_known_places();
    // The folder box: the folder given, else the current folder.
    a.analysis.all_fs = start.all_fs;
    if (start.start_path) {
        a.analysis.scan_text = path_lossy_string(std::string_view(*start.start_path));
        a.analysis.picked_path = *start.start_path;  // the scan takes the bytes as given
    } else {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        a.analysis.scan_text = ec ? std::string() : path_lossy_string(std::string_view(cwd.native()));
    }
    // The map view, on the interface thread whose OpenGL context is current
    // in a window. CPU tile textures need that context too (either renderer).
    bool gl_context = start.renderer && start.renderer->renderer == gui::Renderer::OpenGl;
    const bool map_first = files_prefs.workspace == Workspace::Analysis;
    a.analysis.map_view = MapView(TileRenderer::create(gl_context && map_first),
                                  start.renderer ? std::make_shared<GlMapTextures>() : nullptr);
    a.map_renderer_due = gl_context && !map_first;
    // File-type icons: looked up on their own thread (the finder reads the
    // MIME database there, on its first use), made into textures only where
    // a window's context exists.
    a.icons.lookup = [finder = std::make_shared<std::optional<platform::IconFinder>>()](
                         bool folder, const std::string& key) -> std::optional<gui::IconImage> {
        if (!*finder) *finder = platform::IconFinder::from_environment();
        auto px = (*finder)->icon(folder, key, 32);
        if (!px) return std::nullopt;
        return gui::IconImage{px->width, px->height, std::move(px->rgba)};
    };
    if (start.renderer) a.icons.upload = gui::upload_gl_icon;
    if (start.renderer) a.help.pictures.upload = gui::upload_gl_icon;
    install_preview_services(a, start.renderer.has_value());
    install_player_textures(start.renderer.has_value());
    // The Custom filter's record.
    if (start.store)
        if (auto c = load_custom_prefs(*start.store, "custom_filter")) a.analysis.custom.prefs = std::move(*c);
    a.shell.renderer_text = renderer_description(start.renderer);
    if (start.store && start.store->notice()) a.shell.notice = *start.store->notice();
    refresh_drives(a);
    // The generated tree of VORNIK_SYNTHETIC.
    if (env_value("VORNIK_SYNTHETIC")) {
        if (auto n = synthetic_request_from_env()) {
            auto tree = std::make_shared<ScanNode>(synthetic_tree(*n));
            auto exts = extension_stats(*tree);
            install_analysis(a, Analysis{.root_path = "synthetic",
                                         .tree = std::move(tree),
                                         .ext_stats = std::move(exts),
                                         .scan_settings = a.settings,
                                         .analysed_at = unix_seconds_now()});
            return app;
        }
    }
    // Developer filter variables, the snapshot to compare with, the scan of PATH.
    if (auto f = env_value("VORNIK_FILTER")) set_custom_filter(a.analysis.custom, *f);
    if (env_value("VORNIK_FILTER_ONLY")) a.analysis.custom.prefs.mode = FilterMode::Only;
    if (start.compare) open_snapshot(a, *start.compare);
    if (start.start_path) start_scan(a);
    return app;
}

void App::save(SettingsStore& out) {
    if (admin.skip_final_save) return;
    const std::size_t kept_before = out.kept_aside().size();
    save_record(out, "settings", settings);
    save_custom_prefs(out, "custom_filter", analysis.custom.prefs);
    // The Remote desk keeps the transfer queue's At once and panel height
    // once the queue has been used.
    FilesPrefs saved_files = files.to_prefs();
    if (transfers.prefs) saved_files.remote_desk.transfers = *transfers.prefs;
    save_files_prefs(out, "files", saved_files);
    // A text read in part or not at all was kept aside by this save: the
    // window says once where it is.
    for (std::size_t i = kept_before; i < out.kept_aside().size(); ++i) {
        const auto& [key, file] = out.kept_aside()[i];
        if (auto text = kept_aside_notice(key, file))
            shell.notice = shell.notice ? *shell.notice + "\n" + *text : *text;
    }
}

void App::save_now() {
    if (!shell.store) return;
    save(*shell.store);
    if (auto r = shell.store->flush(); !r) log_store_problem(r.error().message);
}

std::array<float, 4> App::clear_color() const {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

}  // namespace quill
