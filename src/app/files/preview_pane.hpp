#pragma once
// The Files workspace's views of the focused item's preview: the preview
// pane beside the lists with the tally of a selection, and Quick Look over
// the workspace; and the wiring of the preview and thumbnail services.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/preview/preview.hpp"

namespace quill {

struct FilesEnv;
struct Tab;

// What the previews of the Files workspace draw with.
PreviewLook preview_look(FilesEnv& app);

// The window's texture calls, the media sentences and the archive and
// server readers the previews and thumbnails use; `gl` when a renderer
// makes textures.
void install_preview_services(FilesEnv& app, bool gl);

// Quick Look over the workspace while its flag is set.
void quick_look_step(FilesEnv& app);

// The preview pane's body.
void preview_pane(FilesEnv& app);

struct TallyKind {
    std::string kind;
    std::uint64_t count = 0, bytes = 0;
    std::vector<std::string> names;  // in display order
};
struct Tally {
    std::vector<TallyKind> kinds;  // most first, then by bytes, then by name
    std::uint64_t selected = 0, bytes = 0, files = 0, folders = 0;
};
// The selected rows of the tab in display order, by kind.
Tally selection_tally(const Tab& tab);
// "5 selected · 1.2 MB · 3 files, 2 folders".
std::string tally_line(const Tally& tally);
// The name a click on a kind row moves the focus to.
std::string next_in_kind(const TallyKind& kind, const std::optional<std::string>& focused);

}  // namespace quill
