#pragma once
// A pane's filter controls at the end of its bar: the text box, the 🗐
// subfolder toggle, the Show button for kinds of file and the ☆ that saves
// a subfolder search in the sidebar.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

struct FilesEnv;
struct FilesPanes;

// The text box's width for the room the pane bar can give it: the room less
// 8, or none below 50.
std::optional<float> filter_box_width(float room);
// The hint of the text box: "🔍 Filter" below 130 pixels, else with Ctrl+F.
std::string filter_hint(float width);
// The Show button's label for a kind mask.
std::string kinds_label(std::uint16_t mask);
// The saved search the star would add for this pane (its trimmed text and
// folder), none when the star is not offered; `already` tells whether an
// equal one is saved.
struct StarOffer {
    std::string name, folder, query;
    bool already = false;
};
std::optional<StarOffer> star_offer(const FilesPanes& files, std::size_t pane, bool subfolders_at_start);

// Draws the controls of pane `pane` in the rest of the row, right to left
// from its end: the filter box, 🗐, Show, and ☆ while a search can be saved.
void filter_box(FilesEnv& app, std::size_t pane, bool focused, bool show_text_box, float box_width);

}  // namespace quill
