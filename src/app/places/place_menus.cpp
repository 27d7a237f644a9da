/*
 * Draws folder menu items and turns a click into a request, without carrying out any of it.
 * place_menu writes into the caller's PaneRequests together with the folder's path, while
 * favourite_menu_items returns a bare command and leaves the path to its caller.
 */
#include "app/places/place_menus.hpp"

#include <imgui.h>

#include "app/commands/pane_requests.hpp"
#include "gui/widgets.hpp"

namespace quill {

namespace {

void command_item(const char* text, FilesCode code, const std::string& path, PaneRequests& out) {
    // `out` is written on a click alone, so the items drawn after the clicked one leave its
    // request standing.
    if (ImGui::MenuItem(text)) out.command = std::pair{FilesCommand{code}, std::vector{path}};
}

}  // namespace

void place_menu(const std::string& path, bool is_favourite, bool offer_other_pane, PaneRequests& out) {
    if (ImGui::MenuItem("Open in New Tab")) out.open_in_new_tab = Location::folder(path);
    if (offer_other_pane) command_item("Open in Other Pane", FilesCode::OpenInOtherPane, path, out);
    if (is_favourite) command_item("Remove from Favourites", FilesCode::RemoveFromFavourites, path, out);
    else command_item("Add to Favourites", FilesCode::AddToFavourites, path, out);
    command_item("Copy Path", FilesCode::CopyPaths, path, out);
    command_item("Analyse This Folder", FilesCode::AnalyseFolder, path, out);
}

std::optional<FilesCommand> favourite_menu_items(bool is_favourite) {
    std::optional<FilesCommand> chosen;
    if (!is_favourite) {
        if (ImGui::MenuItem("Add to Favourites")) chosen = FilesCommand{FilesCode::AddToFavourites};
        // Outside the if above, since that is true just on the frame of the click and the tip has
        // to show before it.
        hover_text("A bookmark in the sidebar. You can also drag the folder there.");
    } else if (ImGui::MenuItem("Remove from Favourites")) {
        chosen = FilesCommand{FilesCode::RemoveFromFavourites};
    }
    if (ImGui::MenuItem("Analyse This Folder")) chosen = FilesCommand{FilesCode::AnalyseFolder};
    hover_text("Scan it and show its treemap in the analysis dock, while you keep browsing");
    return chosen;
}

}  // namespace quill
