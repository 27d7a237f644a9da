/*
 * Shows the focused item in two places, the side pane and the Quick Look window, both drawing
 * through show_preview with the one preview state in `app`. install_preview_services gives the
 * thumbnail and preview code its functions for textures, servers and archives. For a selection of
 * several items the pane also shows a tally: selection_tally groups it by kind, tally_line sums it
 * up, and next_in_kind moves the focus through a kind on repeated clicks. The focus lives in the
 * tab, so such a click changes what both views show.
 */
#include "app/files/preview_pane.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/files/files_env.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/list_geometry.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/preview/preview.hpp"
#include "app/preview/preview_math.hpp"
#include "base/path.hpp"
#include "scan/categories.hpp"
#include "app/shell/format.hpp"
#include "fsys/outside.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"
#include "fsys/folder_reader.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"
#include "app/files/list_items.hpp"
#include "gui/widgets.hpp"
#include "media/words.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

ImVec4 colour4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(IM_COL32(c.r, c.g, c.b, c.a)); }
Rgba muted(bool dark) { return dark ? Rgba{0x96, 0x99, 0xA1, 255} : Rgba{0x5F, 0x64, 0x6D, 255}; }

// Goes through the Open command with an explicit path, so the button opens the item previewed
// whatever else is selected.
void open_item(FilesEnv& app, const std::string& path) {
    run_files_command(app, FilesCommand{FilesCode::Open}, {path});
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void weak_label(const std::string& text) { ImGui::TextDisabled("%s", gui::label(text).c_str()); }

}  // namespace

PreviewLook preview_look(FilesEnv& app) {
    return PreviewLook{app.thumbs, app.icons, app.analysis.current.ext_colours};
}

// Only the texture functions depend on `gl`; the server and archive functions are set either way.
void install_preview_services(FilesEnv& app, bool gl) {
    set_media_words(format_size, folder_error_text);
    Thumbs& thumbs = app.thumbs;
    PreviewCache& cache = app.preview.cache;
    if (gl) {
        // The texture id travels as a plain integer, and release takes the same integer back.
        thumbs.upload = [](const std::string&, const ThumbPicture& pic) -> std::uintptr_t {
            return static_cast<std::uintptr_t>(
                gui::upload_gl_rgba(pic.pixels.data(), static_cast<int>(pic.width), static_cast<int>(pic.height)));
        };
        thumbs.release = [](std::uintptr_t t) { gui::release_gl_texture(t); };
        // The preview cache frees its textures with the same function as the thumbnails, so this
        // must come after thumbs.release is set.
        cache.release = thumbs.release;
    }
    const auto is_server = [](const std::string& p) { return parse_server_path(p).has_value(); };
    thumbs.sources.is_server = is_server;
    cache.sources.is_server = is_server;
    // Hands the archive's path and the path within it over as a plain pair, so the preview code
    // needs no archive types.
    cache.sources.split_archive = [](const std::string& p) -> std::optional<std::pair<std::string, std::string>> {
        auto split = split_archive(p);
        if (!split) return std::nullopt;
        return std::pair{split->archive, split->inner};
    };
    cache.sources.is_archive_name = [](std::string_view n) { return archive_kind(n).has_value(); };
    cache.sources.read_archive =
        [](const std::string& archive) -> std::expected<std::vector<ArchiveListingEntry>, std::string> {
        auto index = read_archive(archive);
        if (!index) return std::unexpected(index.error().message);
        std::vector<ArchiveListingEntry> out;
        out.reserve((*index)->entry_count());
        (*index)->for_each_below((*index)->root(), [&](std::string_view name, const ArchiveIndex::Node& e) {
            out.push_back({std::string(name), e.size, e.is_dir});
            return true;
        });
        return out;
    };
    cache.sources.temp_open_path = [](const std::string& archive, const std::string& inner)
        -> std::expected<std::pair<std::string, std::string>, std::string> {
        auto run = preview_copies_folder();
        if (!run) return std::unexpected(run.error().message);
        // mkdtemp replaces the six X characters in this very string, so `folder` holds the real
        // path afterwards. Each copy gets a folder of its own, so files of the same name from
        // different archives don't collide.
        std::string folder = *run + "/copy-XXXXXX";
        if (!::mkdtemp(folder.data())) return std::unexpected(std::string("couldn't make a temporary folder"));
        // Keeps the part after the last slash, so "a/b/c.txt" gives "c.txt". Without a slash rfind
        // gives npos, the addition wraps to 0 and the whole name is kept.
        const std::string name = inner.substr(inner.rfind('/') + 1);
        const std::string file = folder + "/" + name;
        TransferControl control;
        auto done = copy_out_of_archive(archive + "/" + inner, file, control);
        if (!done) {
            // Removes the folder with whatever was written of the copy. The error code overload
            // keeps a failed removal from throwing, so the copy's own error is the one reported.
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            return std::unexpected(done.error().message);
        }
        // After a success nothing here deletes the folder. It is returned beside the file so that
        // the receiver knows both.
        return std::pair{folder, file};
    };
}

void quick_look_step(FilesEnv& app) {
    FilesState& files = app.files;
    if (!files.quick_look_open) return;
    auto item = files.focused_item_path();
    // Looked up afresh on each frame, so the window follows the focus and closes when no item is
    // focused any more.
    if (!item) {
        files.quick_look_open = false;
        return;
    }
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const auto [w, h] = quick_look_size(screen.x, screen.y);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    bool open = true;
    // ImGui takes the window's id from the part after "###", so the title can change with each
    // item while it stays the same window.
    const std::string title = gui::label(item->second.name) + "###quick-look";
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                                               ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings)) {
        // The header: size, kind and time; Open and the hint at the right.
        const FolderEntry& e = item->second;
        weak_label(size_and_kind_text(e));
        ImGui::SameLine();
        const float open_w = ImGui::CalcTextSize("Open").x + ImGui::GetStyle().FramePadding.x * 2;
        const std::string hint = gui::label("⏶⏷ next · Space or Esc closes");
        const float hint_w = ImGui::CalcTextSize(hint.c_str()).x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        // Right-aligns the hint and the button: with the edge at 800, a button of 44, a hint of
        // 200 and spacing of 8, the hint starts at 548. The maximum keeps it from running over the
        // text on the left in a narrow window.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - open_w - hint_w - ImGui::GetStyle().ItemSpacing.x));
        ImGui::TextDisabled("%s", hint.c_str());
        ImGui::SameLine();
        if (ImGui::Button("Open")) open_item(app, item->first);
        ImGui::Separator();
        const ImVec2 room = ImGui::GetContentRegionAvail();
        show_preview(app.preview, preview_look(app), item->first, e, room.x, room.y);
    }
    // End must follow Begin even when Begin returned false, so it stands outside the block.
    ImGui::End();
    if (!open) files.quick_look_open = false;
}

void preview_pane(FilesEnv& app) {
    FilesState& files = app.files;
    const bool dark = current_palette().dark;
    const Rgba weak = muted(dark);
    ImGui::Dummy(ImVec2(0, 6));
    // The heading with its close button.
    {
        // The line's height is noted before the heading moves the cursor down, so the close button
        // can be put back on the same line.
        const float y = ImGui::GetCursorPosY();
        section_heading("Preview");
        const float x = ImGui::GetWindowContentRegionMax().x - ImGui::GetFrameHeight();
        ImGui::SetCursorPos(ImVec2(x, y));
        if (tip_button(true, "✖", "Close the preview pane (Alt+P)").clicked) files.prefs.preview = false;
    }
    if (files.panes.empty()) return;
    Tab& tab = files.tab();
    // The tally of a selection of more than one item.
    if (tab.reader && tab.selection.size() > 1) {
        const Tally tally = selection_tally(tab);
        ImGui::Dummy(ImVec2(0, 4));
        strong_text_line(tally_line(tally));
        ImGui::Dummy(ImVec2(0, 2));
        // A click is only noted inside the table and applied after it, so focused_name stays the
        // same while the rows decide which one to highlight.
        std::optional<std::string> chosen;
        if (ImGui::BeginTable("preview-tally", 3, ImGuiTableFlags_SizingFixedFit)) {
            // Lists at most 12 kinds. With 15 in the selection, the line under the table tells of
            // the 3 left out.
            const std::size_t shown = std::min<std::size_t>(tally.kinds.size(), 12);
            for (std::size_t i = 0; i < shown; ++i) {
                const TallyKind& k = tally.kinds[i];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::PushID(static_cast<int>(i));
                // The kind that holds the focused item is highlighted, which shows where the
                // previewed file belongs in the tally.
                const bool focused_here = tab.focused_name && std::find(k.names.begin(), k.names.end(),
                                                                        *tab.focused_name) != k.names.end();
                if (ImGui::Selectable(gui::label(k.kind).c_str(), focused_here)) chosen = next_in_kind(k, tab.focused_name);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Preview one of these (click again for the next)");
                ImGui::PopID();
                ImGui::TableNextColumn();
                ImGui::TextColored(colour4(weak), "%s", group_thousands(k.count).c_str());
                ImGui::TableNextColumn();
                ImGui::TextColored(colour4(weak), "%s", format_size(k.bytes).c_str());
            }
            ImGui::EndTable();
        }
        if (tally.kinds.size() > 12) weak_label(fmt::format("and {} more kinds", tally.kinds.size() - 12));
        if (chosen) {
            tab.focused_name = *chosen;
            tab.scroll_to_focus = true;
        }
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::Separator();
    }
    // Read after the tally, which may just have moved the focus.
    auto item = files.focused_item_path();
    if (!item) {
        ImGui::Dummy(ImVec2(0, 30));
        const char* hint = "Select a file to preview it";
        const float w = ImGui::CalcTextSize(hint).x;
        // Centres the hint in the room left: 300 available, a text of 200 and the cursor at 8 give
        // 58. When the text is wider than the room, the start is kept from going below 0.
        ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) / 2 + ImGui::GetCursorPosX()));
        ImGui::TextColored(colour4(weak), "%s", hint);
        return;
    }
    const auto& [path, e] = *item;
    ImGui::Dummy(ImVec2(0, 4));
    const ImVec2 room = ImGui::GetContentRegionAvail();
    if (e.is_dir) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves a strip 96 high for a folder's icon. The icon is 64 square and drawn round the
        // middle at 48, leaving 16 above and below.
        ImGui::Dummy(ImVec2(std::max(room.x, 1.0f), 96));
        const float cx = at.x + room.x / 2, cy = at.y + 48;
        gui::icon_texture(app.icons, *ImGui::GetWindowDrawList(), Rect{cx - 32, cy - 32, cx + 32, cy + 32}, true, "",
                          Rgba{0xA0, 0xA0, 0xA0, 255});
    } else {
        show_preview(app.preview, preview_look(app), path, e, room.x, preview_picture_height(room.x, room.y));
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(0.0f);
    // The font may be absent, in which case the name is drawn in the current one. Push and pop
    // test the same condition so that the font stack stays balanced.
    if (gui::fonts().strong) ImGui::PushFont(gui::fonts().strong);
    ImGui::TextUnformatted(gui::label(drawn_name(e.name)).c_str());
    if (gui::fonts().strong) ImGui::PopFont();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 1.5f));
    if (ImGui::BeginTable("preview-facts", 2, ImGuiTableFlags_SizingFixedFit)) {
        // Adds one row of name and value. Wrapping is asked for only by the folder's path, which
        // can be much longer than the other values.
        auto fact = [&](const char* name, const std::string& value, bool wrap = false) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%s", name);
            ImGui::TableNextColumn();
            if (wrap) ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(gui::label(value).c_str());
            if (wrap) ImGui::PopTextWrapPos();
        };
        fact("Kind", kind_name(e.name, e.is_dir));
        if (!e.is_dir) {
            fact("Size", fmt::format("{} ({} bytes)", format_size(e.size), group_thousands(e.size)));
        } else if (tab.folder_sizes) {
            // A folder's size is known only from analysis figures held by the tab, looked up by
            // name. Without an entry the row is left out instead of showing zero.
            if (auto it = tab.folder_sizes->second.find(e.name); it != tab.folder_sizes->second.end())
                fact("Size", fmt::format("{} in {} (analysed)", format_size(it->second.first),
                                         count_text(it->second.second, "file", "files")));
        }
        // A time of zero or less gets no row.
        if (e.modified > 0) fact("Modified", format_local_time(e.modified));
        // Only peeks at what the cache already holds, so these rows appear once a picture preview
        // is there. Pictures marked by_system are passed over.
        if (const auto* entry = app.preview.cache.peek(path)) {
            if (const auto* pic = std::get_if<PicturePreview>(&entry->content); pic && !pic->by_system) {
                fact("Dimensions", fmt::format("{} × {}", pic->shown_width, pic->shown_height));
                fact("Pixels", pic->caption);
            }
        }
        const auto slash = path.rfind('/');
        // Cuts off the item's name: "/a/b.txt" gives "/a". For "/b.txt" the slash is at 0, and one
        // character is kept so that the root is shown instead of nothing.
        fact("Where", slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash), true);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button("Open")) open_item(app, path);
    if (!e.is_dir) {
        ImGui::SameLine();
        if (ImGui::Button("Quick Look")) files.quick_look_open = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Space");
    }
}

// Walks the displayed order, so names in a kind come out in the order of the list. `selected`
// counts the whole selection, so it can exceed files plus folders when some selected names aren't
// in that order. Without a reader only that count is filled.
Tally selection_tally(const Tab& tab) {
    Tally t;
    t.selected = tab.selection.size();
    if (!tab.reader) return t;
    const EntryList& entries = tab.reader->entries();
    std::map<std::string, TallyKind> kinds;
    for (std::uint32_t row : tab.order) {
        // Skips an index in the order that the reader's entries don't reach.
        if (row >= entries.size()) continue;
        const FolderEntry& e = entries[row];
        std::string kind;
        std::uint64_t size = 0;
        std::string name = e.name;
        bool folder = false;
        // A sequence row is selected by the sequence's name rather than by that of its entry. It
        // counts as one file, but brings the total size of its frames.
        if (auto seq = tab.seq_rows.find(row); seq != tab.seq_rows.end()) {
            name = seq->second.name;
            if (!tab.selection.contains(name)) continue;
            std::string ext(quill::extension(seq->second.name));
            // The cast matters because toupper is undefined for most negative char values, which
            // bytes outside ASCII can be. It also makes "png" and "PNG" sequences one kind.
            for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            kind = fmt::format("{} sequence", ext);
            size = seq->second.sequence.total_size;
        } else {
            if (!tab.selection.contains(e.name)) continue;
            if (e.is_dir) {
                kind = "Folder";
                folder = true;
                // A folder without an analysed size is still counted, but adds 0 bytes.
                if (tab.folder_sizes)
                    if (auto it = tab.folder_sizes->second.find(e.name); it != tab.folder_sizes->second.end())
                        size = it->second.first;
            } else {
                kind = kind_name(e.name, false);
                size = e.size;
            }
        }
        TallyKind& k = kinds[kind];
        k.kind = kind;
        ++k.count;
        k.bytes += size;
        k.names.push_back(std::move(name));
        t.bytes += size;
        if (folder) ++t.folders;
        else ++t.files;
    }
    for (auto& [name, k] : kinds) t.kinds.push_back(std::move(k));
    // Larger counts come first, then more bytes, then the kind's name. The names are unique, so
    // the order is fully settled and rows don't change places between frames.
    std::sort(t.kinds.begin(), t.kinds.end(), [](const TallyKind& a, const TallyKind& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.kind < b.kind;
    });
    return t;
}

std::string tally_line(const Tally& t) {
    std::string counts;
    const std::string files = count_text(t.files, "file", "files");
    const std::string folders = count_text(t.folders, "folder", "folders");
    // With neither files nor folders counted, the last branch still gives the text for zero files,
    // so the line never ends empty.
    if (t.files > 0 && t.folders > 0) counts = fmt::format("{}, {}", files, folders);
    else if (t.folders > 0) counts = folders;
    else counts = files;
    return fmt::format("{} selected · {} · {}", group_thousands(t.selected), format_size(t.bytes), counts);
}

// Steps through the names and wraps round: for a, b and c, a focus on b gives c, and one on c
// gives a. A focus outside the kind, or none, gives the first name. An empty kind gives an empty
// string, which selection_tally doesn't cause, as it adds a name to each kind it makes.
std::string next_in_kind(const TallyKind& kind, const std::optional<std::string>& focused) {
    if (kind.names.empty()) return {};
    if (focused) {
        auto it = std::find(kind.names.begin(), kind.names.end(), *focused);
        if (it != kind.names.end()) {
            ++it;
            return it == kind.names.end() ? kind.names.front() : *it;
        }
    }
    return kind.names.front();
}

}  // namespace quill
