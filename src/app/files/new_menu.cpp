/*
 * Draws the New popup and records a pick as a NewChoice. new_button opens the popup and passes on
 * what new_item_menu returns; that function gathers picks from the folder item, the two constant
 * tables, the Script submenu and the user's templates into one optional slot. The template list is
 * read on a background thread and kept in PlacesState, so the menu can be drawn before it arrives.
 * new_item_kind turns a pick into a NewItemKind, the form start_new_choice acts on.
 */
#include "app/files/new_menu.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/fileop_start.hpp"
#include "app/files/files_env.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {

const NewKind DOCUMENT_KINDS[5] = {
    {"Text Document", "New Text Document.txt", ""},
    {"Markdown", "README.md", "# Title\n\n"},
    {"JSON", "data.json", "{\n}\n"},
    {"XML", "data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n</root>\n"},
    {"CSV", "data.csv", "name,value\n"},
};

const NewKind SCRIPT_KINDS[3] = {
    {"PowerShell Script", "script.ps1", "#Requires -Version 5.1\nSet-StrictMode -Version Latest\n\n"},
    {"Shell Script", "script.sh", "#!/bin/sh\n\n", true},
    {"Python Script", "script.py",
     "#!/usr/bin/env python3\n\n\ndef main():\n    pass\n\n\nif __name__ == \"__main__\":\n    main()\n"},
};

namespace {

const char* const kTemplatesHover =
    "Put any file or folder in here (a .blend, a project folder, a document) and it appears in this menu. New makes "
    "a copy of it.";

// Starts the templates listing once, and takes its list when it came.
void keep_templates(PlacesState& places) {
    // The receiver is stored before the thread starts and stays stored if the start throws, so its
    // presence means the listing was tried and later frames don't try again.
    if (!places.templates_rx) {
        auto [tx, rx] = make_channel<std::vector<TemplateEntry>>();
        places.templates_rx = std::move(rx);
        try {
            spawn_detached("vornik-templates", [tx = std::move(tx)] { tx.send(list_templates(templates_dir())); });
        } catch (const std::exception&) {
        }
    }
    // Polled on each frame the menu is drawn. Until a list comes, places.templates keeps what it
    // held, and the menu leaves its templates section out while that is empty.
    if (auto list = places.templates_rx->try_recv()) places.templates = std::move(*list);
}

// Writes slot only on a click, so kinds drawn one after another can share it without wiping an
// earlier pick. The pick keeps the address of `kind`, so the entry passed in must outlive the
// choice, as those of the constant tables do.
bool kind_entry(const NewKind& kind, bool busy, std::optional<NewChoice>& slot) {
    const bool chosen = icon_menu_item(!busy, kind.label, "");
    hover_text(kind_hover_text(kind));
    if (chosen) slot = NewChoice{NewChoice::What::Kind, &kind, {}};
    return chosen;
}

}  // namespace

std::string kind_hover_text(const NewKind& kind) {
    if (kind.contents.empty()) return fmt::format("{} (empty)", kind.default_name);
    // Only the view is shortened, not the table's text: "{\n}\n" is shown as "{\n}".
    std::string_view contents = kind.contents;
    while (!contents.empty() && std::isspace(static_cast<unsigned char>(contents.back()))) contents.remove_suffix(1);
    return fmt::format("{}:\n\n{}", kind.default_name, contents);
}

NewItemKind new_item_kind(const NewChoice& choice) {
    NewItemKind kind;
    switch (choice.what) {
        case NewChoice::What::Folder: kind.kind = NewItemKind::Kind::Folder; break;
        // choice.kind is read without a check, so a choice of this sort must carry its pointer.
        case NewChoice::What::Kind:
            kind.kind = NewItemKind::Kind::BuiltIn;
            kind.label = std::string(choice.kind->label);
            kind.file_name = std::string(choice.kind->default_name);
            kind.contents = std::string(choice.kind->contents);
            kind.executable = choice.kind->executable;
            break;
        case NewChoice::What::Template:
            kind.kind = NewItemKind::Kind::Template;
            kind.file_name = std::string(name(choice.entry.path));
            kind.template_path = choice.entry.path;
            break;
        case NewChoice::What::OpenTemplatesFolder: kind.kind = NewItemKind::Kind::OpenTemplatesFolder; break;
    }
    return kind;
}

void start_new_choice(FilesEnv& app, const NewItemKind& kind, std::string folder) {
    if (kind.kind == NewItemKind::Kind::OpenTemplatesFolder) open_templates_folder(app);
    else start_new_item(app, kind, std::move(folder));
}

void script_submenu(std::span<const NewKind> kinds, bool busy, std::optional<NewChoice>& slot) {
    for (const NewKind& kind : kinds) kind_entry(kind, busy, slot);
}

std::optional<NewChoice> new_item_menu(FilesEnv& app) {
    keep_templates(app.places);
    // Greys the items that make something while an operation runs; opening the templates folder
    // stays possible.
    const bool busy = app.ops.busy();
    std::optional<NewChoice> slot;
    ImGui::Dummy(ImVec2(200.0f, 0.0f));
    if (icon_menu_item(!busy, "🗀 Folder", gui::shortcut_text(gui::Key::N, gui::Mods{.ctrl = true, .shift = true})))
        slot = NewChoice{NewChoice::What::Folder, nullptr, {}};
    ImGui::Separator();
    for (const NewKind& kind : DOCUMENT_KINDS) kind_entry(kind, busy, slot);
    if (ImGui::BeginMenu("Script")) {
        script_submenu(SCRIPT_KINDS, busy, slot);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (!app.places.templates.empty()) {
        for (const TemplateEntry& entry : app.places.templates) {
            const std::string label = fmt::format("{}{}", entry.folder ? "🗀 " : "", entry.name);
            const bool chosen = icon_menu_item(!busy, label, "");
            hover_text(fmt::format("A copy of {}", path_display(entry.path)));
            // The entry is copied into the choice, so the pick survives a later replacement of the
            // list.
            if (chosen) slot = NewChoice{NewChoice::What::Template, nullptr, entry};
        }
        ImGui::Separator();
    }
    const bool open_folder = icon_menu_item(true, "Open Templates Folder", "");
    hover_text(kTemplatesHover);
    if (open_folder) slot = NewChoice{NewChoice::What::OpenTemplatesFolder, nullptr, {}};
    return slot;
}

void new_button(bool shows_folder, std::optional<NewChoice>& slot, FilesEnv& app) {
    ImGui::BeginDisabled(!shows_folder);
    // OpenPopup and BeginPopup derive the popup's id from the current id stack, so both must stay
    // at the same level or the menu won't open.
    if (ImGui::Button(gui::label("✚ New").c_str()) && shows_folder) ImGui::OpenPopup("new-menu");
    ImGui::EndDisabled();
    hover_text("Make a new folder or file here");
    if (ImGui::BeginPopup("new-menu")) {
        if (auto choice = new_item_menu(app)) slot = std::move(choice);
        ImGui::EndPopup();
    }
}

}  // namespace quill
