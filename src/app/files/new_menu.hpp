#pragma once
// The New menu: a new folder, a new file of a built-in kind (documents, and
// scripts in a submenu), a copy of one of the user's templates, or the
// templates folder. The menu makes nothing itself: it returns the choice,
// which the caller hands to start_new_item with the folder shown.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/commands/fileops.hpp"
#include "app/files/files_state.hpp"
#include "app/places/templates.hpp"

namespace quill {

struct FilesEnv;

struct NewKind {
    std::string_view label;
    std::string_view default_name;
    std::string_view contents;
    bool executable = false;  // made runnable (a script with its #! line)
};

extern const NewKind DOCUMENT_KINDS[5];
extern const NewKind SCRIPT_KINDS[3];

struct NewChoice {
    enum class What : std::uint8_t { Folder, Kind, Template, OpenTemplatesFolder };
    What what = What::Folder;
    const NewKind* kind = nullptr;  // What::Kind
    TemplateEntry entry;                // Template
};

// "{}:\n\n{}" with the name and the contents without trailing white space;
// "{} (empty)" for empty contents.
std::string kind_hover_text(const NewKind& kind);

// The request start_new_item takes for a choice. A template's copy keeps
// the template's whole name, its extension too (the menu shows it without).
NewItemKind new_item_kind(const NewChoice& choice);

// Acts on a choice of the menu for `folder`: Open Templates Folder opens
// it, anything else is made there.
void start_new_choice(FilesEnv& app, const NewItemKind& kind, std::string folder);

// The menu's contents for this frame (inside an open menu or popup).
std::optional<NewChoice> new_item_menu(FilesEnv& app);
// The Script submenu's contents.
void script_submenu(std::span<const NewKind> kinds, bool busy, std::optional<NewChoice>& slot);
// The toolbar's "✚ New" button with its menu; disabled without a folder.
void new_button(bool shows_folder, std::optional<NewChoice>& slot, FilesEnv& app);

}  // namespace quill
