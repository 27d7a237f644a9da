/*
 * Offers the user's programs for an item, lets the user pick new ones, and starts them. A menu
 * click becomes an OpenWithAction, which can travel as a FilesCommand and is carried out by
 * open_with_action. Launching, listing applications and the file dialog run on detached threads
 * that answer through channels. The chooser's receivers are polled by open_with_windows once a
 * frame, while those of launches go into action_receivers. The program list in files_prefs.apps is
 * shared by all of this, and a launch works on a copy of its entry.
 */
#include "app/places/open_with.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>

#include "app/places/places_env.hpp"
#include "base/path.hpp"
#include "gui/frame.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/places/open_with_apps.hpp"
#include "app/shell/format.hpp"
#include "base/path_key.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/outside.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

std::string_view without_leading_dots(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    return s;
}

// The program's file on the PATH, or the word as it is when it names a
// path or is nowhere to be found (the start then says so).
std::string on_path(const std::string& word) {
    if (word.find('/') != std::string::npos) return word;
    const char* path = std::getenv("PATH");
    // The fallback serves an unset PATH only. One that is set but empty has no folders to search,
    // and the word comes back unchanged.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // Steps past the colon, or ends the loop after the last folder: "/a:/b" gives "/a", then
        // "/b".
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        const std::string candidate = std::string(dir) + "/" + word;
        struct stat st {};
        // Folders usually carry the execute permission too, so access alone would accept one with
        // the program's name. stat follows links, so a link to a program counts.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return word;
}

}  // namespace

std::string open_with_key(std::string_view extension, bool is_folder) {
    if (is_folder) return "folder";
    // ".PDF" and "pdf" both give "pdf".
    return unicode_lower(without_leading_dots(extension));
}

bool app_matches(const UserApp& app, std::string_view extension, bool is_folder) {
    if (app.types.empty()) return true;
    const std::string key = open_with_key(extension, is_folder);
    for (const std::string& type : app.types) {
        const std::string_view t = trim_unicode(type);
        if (t == "*") return true;
        // A type made only of dots or blanks shrinks to nothing. Without the test for an empty key
        // it would match each item that has no extension.
        if (ascii_iequal(without_leading_dots(t), key) && !key.empty()) return true;
    }
    return false;
}

std::optional<std::string> chosen_type_key(std::string_view path, bool is_folder) {
    if (is_folder) return std::string("folder");
    const std::string key = path_key(path);
    const std::string_view ext = extension(quill::name(key));
    if (ext.empty()) return std::nullopt;
    return unicode_lower(ext);
}

// Arguments are part of a program's identity here: the same file with "--new-window" and without
// it makes two entries. When an entry matches, its own name stays and the chosen record is
// dropped.
std::size_t merge_chosen_app(std::vector<UserApp>& apps, UserApp chosen, const std::optional<std::string>& key) {
    for (std::size_t i = 0; i < apps.size(); ++i) {
        UserApp& app = apps[i];
        if (path_key(app.exe) != path_key(chosen.exe) || app.args != chosen.args) continue;
        if (key && std::find(app.types.begin(), app.types.end(), *key) == app.types.end()) app.types.push_back(*key);
        return i;
    }
    // Replaces whatever types the chosen record brought. An empty list is what app_matches takes
    // as every type.
    chosen.types = key ? std::vector<std::string>{*key} : std::vector<std::string>{};
    apps.push_back(std::move(chosen));
    return apps.size() - 1;
}

// Splits the line into words in one pass, looks the first one up with on_path, and turns the rest
// into arguments. The line "/opt/My App/run" --new %f, quoted as shown, gives the program /opt/My
// App/run with the arguments --new and {file}.
Result<UserApp> exec_line_app(std::string_view name, std::string_view exec) {
    // Words: outside quotes white space separates; inside them a backslash
    // keeps the next of " ` $ \ as it is.
    std::vector<std::string> words;
    std::string word;
    // in_word is kept apart from the text of word, so that a pair of quotes with nothing between
    // them still counts as an empty word.
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // A backslash before another character is kept as plain text, and so is one outside
            // quotes. The length test guards the look at the next character.
            if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // A quote may also open in the middle of a word: ab"c d" is the one word abc d.
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            // The string has just been moved from, so it is cleared to a known state before the
            // next word.
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) return fail(fmt::format("The program line of {} has a quote that isn't closed.", utf8_lossy(name)));
    // The last word has no white space after it to end it, so it is stored here.
    if (in_word) words.push_back(std::move(word));
    if (words.empty()) return fail(fmt::format("{} names no program.", utf8_lossy(name)));
    UserApp app;
    app.name = std::string(name);
    app.exe = on_path(words.front());
    // Drops any arguments a new UserApp starts with, so that only those from the line remain.
    app.args.clear();
    for (std::size_t w = 1; w < words.size(); ++w)
        if (auto arg = platform::exec_word(words[w], "{file}")) app.args.push_back(std::move(*arg));
    return app;
}

std::vector<std::string> launch_arguments(const UserApp& app, const std::string& path) {
    return outside_arguments(app.args, path);
}

// Items before the failing one have already been handed to the program, and those after it are not
// tried.
Result<void> open_with_job(const UserApp& app, const std::vector<std::string>& paths) {
    // Items inside archives and on servers go through a local copy first.
    for (const std::string& path : paths)
        if (auto started = open_outside_item_with(app, path); !started) return started;
    return {};
}

std::optional<OpenWithAction> open_with_menu(const std::vector<UserApp>& apps, std::string_view extension,
                                             bool is_folder) {
    std::optional<OpenWithAction> out;
    bool any = false;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!app_matches(apps[i], extension, is_folder)) continue;
        any = true;
        ImGui::PushID(static_cast<int>(i));
        // The index is the place in the whole list, not among the programs shown. If only programs
        // 0 and 2 match, a click on the second entry gives 2, which open_with_action uses on the
        // same list.
        if (ImGui::MenuItem(gui::label(apps[i].name).c_str())) out = OpenWithAction{OpenWithAction::Kind::Launch, i};
        hover_text(utf8_lossy(apps[i].exe));
        ImGui::PopID();
    }
    if (!any) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted("No apps added for this type yet");
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
    const std::string what = is_folder ? "folders" : !extension.empty() ? fmt::format(".{} files", extension) : "these";
    if (ImGui::MenuItem(gui::label(fmt::format("Choose an App for {}\u2026", what)).c_str()))
        out = OpenWithAction{OpenWithAction::Kind::Choose, 0};
    if (icon_menu_item(true, "Manage Apps\u2026", "")) out = OpenWithAction{OpenWithAction::Kind::Manage, 0};
    return out;
}

std::optional<OpenWithAction> open_with_entry(const std::vector<UserApp>& apps, std::string_view extension,
                                              bool is_folder) {
    // EndMenu may be called only when BeginMenu gave true, so a closed submenu returns at once.
    if (!ImGui::BeginMenu(gui::label("Open With").c_str())) return std::nullopt;
    auto out = open_with_menu(apps, extension, is_folder);
    ImGui::EndMenu();
    return out;
}

FilesCommand open_with_command(const OpenWithAction& action) {
    // The index travels as the command's arg, where open_with_action_of reads it back.
    FilesCommand c{FilesCode::OpenWith, action.index};
    c.open_with_kind = static_cast<std::uint8_t>(action.kind);
    return c;
}

OpenWithAction open_with_action_of(const FilesCommand& command) {
    // The kind arrives as a plain number. One above 2 matches no Kind and becomes Manage, which
    // starts no program.
    const auto kind = command.open_with_kind <= 2 ? static_cast<OpenWithAction::Kind>(command.open_with_kind)
                                                  : OpenWithAction::Kind::Manage;
    return OpenWithAction{kind, static_cast<std::size_t>(command.arg)};
}

void launch_user_app(PlacesEnv& app, const UserApp& program, std::vector<std::string> paths) {
    auto [tx, rx] = make_channel<std::optional<std::string>>();
    // The thread can outlive this call and later changes to the list, so it takes its own copy of
    // the program and takes over the paths. An empty message tells the receiver that all went
    // well.
    spawn_detached("", [program, paths = std::move(paths), tx = std::move(tx)]() mutable {
        auto done = open_with_job(program, paths);
        tx.send(done ? std::nullopt : std::optional<std::string>(done.error().message));
    });
    app.places.action_receivers.push_back(std::move(rx));
}

void open_with_action(PlacesEnv& app, const OpenWithAction& action, std::vector<std::string> paths, bool folder) {
    std::vector<UserApp>& apps = app.files_prefs.apps;
    switch (action.kind) {
        case OpenWithAction::Kind::Launch:
            // The index was taken when the menu was drawn, and the list may have become shorter
            // since.
            if (action.index < apps.size()) launch_user_app(app, apps[action.index], std::move(paths));
            return;
        case OpenWithAction::Kind::Manage: app.places.apps_edit = AppsEdit::create(apps); return;
        case OpenWithAction::Kind::Choose: break;
    }
    if (paths.empty()) return;
    AppChooser chooser;
    // The first path alone decides the type for the whole selection. It is read here and for the
    // item type below, so the paths are moved into the chooser only afterwards.
    chooser.key = chosen_type_key(paths.front(), folder);
    chooser.type_label = folder ? "folders" : chooser.key ? fmt::format(".{} files", *chooser.key) : "these";
    // "inode/directory" is the MIME type that Linux desktops use for folders.
    const std::string type = folder ? "inode/directory" : platform::item_type(paths.front());
    chooser.paths = std::move(paths);
    auto [tx, rx] = make_channel<std::vector<platform::DesktopProgram>>();
    // The list is gathered on its own thread, so the chooser can open at once and fill in when the
    // answer comes.
    spawn_detached("", [type, tx = std::move(tx)]() mutable { tx.send(platform::desktop_programs(type)); });
    chooser.listing = std::move(rx);
    app.places.app_chooser = std::move(chooser);
}

void use_chosen_app(PlacesEnv& app, UserApp chosen) {
    if (!app.places.app_chooser) return;
    // The chooser is taken out and closed first, while its key and paths live on in taken for the
    // two steps below.
    AppChooser taken = std::move(*app.places.app_chooser);
    app.places.app_chooser.reset();
    std::vector<UserApp>& apps = app.files_prefs.apps;
    const std::size_t at = merge_chosen_app(apps, std::move(chosen), taken.key);
    launch_user_app(app, apps[at], std::move(taken.paths));
}

namespace {

// Runs in three steps: collect answers that have come in, draw the dialog, then act on the
// outcome. A pick or a cancel is only noted while drawing, because c refers to the chooser that
// acting on it destroys.
void chooser_window(PlacesEnv& app) {
    if (!app.places.app_chooser) return;
    AppChooser& c = *app.places.app_chooser;
    if (c.listing)
        if (auto list = c.listing->try_recv()) {
            c.programs = std::move(*list);
            c.listing.reset();
        }
    std::optional<UserApp> chosen;
    // The answer has three layers: whether it has come, whether the dialog worked, and whether a
    // file was picked. A dialog closed without a pick changes nothing and leaves the chooser open.
    if (c.file_answer)
        if (auto answer = c.file_answer->try_recv()) {
            c.file_answer.reset();
            if (!*answer) c.error = answer->error().message;
            else if (**answer) {
                UserApp app_record;
                app_record.name = file_name_text(***answer);
                app_record.exe = ***answer;
                chosen = std::move(app_record);
            }
        }
    bool close = false;
    if (begin_places_modal("choose-app")) {
        ImGui::Dummy(ImVec2(420.0f, 0.0f));
        strong_text_line(fmt::format("Choose an App for {}", c.type_label));
        ImGui::Dummy(ImVec2(0, 6.0f));
        if (ImGui::BeginChild("choose-app-list", ImVec2(420.0f, 300.0f), true)) {
            if (!c.programs) {
                dim_text_line("Looking for the desktop's applications\u2026");
            } else {
                bool rest = false;
                for (std::size_t i = 0; i < c.programs->size(); ++i) {
                    const platform::DesktopProgram& p = (*c.programs)[i];
                    // Draws one line between the programs for the type and the others, counting on
                    // the former being listed first. With two that fit and three that don't, it
                    // comes before index 2, and with none that fit there is no line.
                    if (!p.for_type && !rest && i > 0) ImGui::Separator();
                    rest = rest || !p.for_type;
                    ImGui::PushID(static_cast<int>(i));
                    if (ImGui::Selectable(gui::label(p.name).c_str())) {
                        // A program line that can't be read leaves its message in the chooser,
                        // which stays open for another pick.
                        auto app_record = exec_line_app(p.name, p.exec);
                        if (app_record) chosen = std::move(*app_record);
                        else c.error = app_record.error().message;
                    }
                    hover_text(p.exec);
                    ImGui::PopID();
                }
            }
        }
        // Unlike a popup, a child window must be ended even when BeginChild gives false.
        ImGui::EndChild();
        if (!c.error.empty()) text_line(c.error);
        ImGui::Dummy(ImVec2(0, 6.0f));
        // Disabled while an answer is awaited, so a second file dialog can't replace the receiver
        // of the first.
        ImGui::BeginDisabled(c.file_answer.has_value());
        if (ImGui::Button(gui::label("Other Program\u2026").c_str())) {
            auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
            spawn_detached("", [tx = std::move(tx)]() mutable {
                tx.send(platform::choose_file(platform::FileDialog{.title = "Choose an app"}));
            });
            c.file_answer = std::move(rx);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button(gui::label("Cancel").c_str()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            close = true;
        // The popup can be closed only between its begin and end. The chooser's state goes after
        // EndPopup.
        if (close || chosen) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (chosen) use_chosen_app(app, std::move(*chosen));
    else if (close) app.places.app_chooser.reset();
}

}  // namespace

void open_with_windows(PlacesEnv& app, gui::Frame& frame) {
    chooser_window(app);
    apps_edit_window(app.places.apps_edit, app.files_prefs.apps);
    // Listings and file dialogs answer from their threads.
    const bool waiting = (app.places.app_chooser && (app.places.app_chooser->listing || app.places.app_chooser->file_answer)) ||
                         (app.places.apps_edit && app.places.apps_edit->chooser);
    // The receivers are looked at only when a frame is drawn, so another frame is requested for as
    // long as one of them is pending.
    if (waiting) frame.request_repaint_after(std::chrono::milliseconds(100));
}

// Simpler than the reading in exec_line_app: a backslash has no special meaning, and a quote left
// open runs to the end of the text instead of failing.
std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8(text, pos);
        if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" becomes an empty argument. Quotes may also sit
            // inside one: a"b c"d gives ab cd.
            in_arg = true;
        } else if (!quoted && is_unicode_space(c)) {
            if (in_arg) args.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else {
            // decode_utf8 has moved pos past the character, so this copies its original bytes
            // rather than encoding it again.
            current.append(text.substr(start, pos - start));
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(std::move(current));
    return args;
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) out += ' ';
        // An empty argument counts as spaced, since without quotes it would vanish when read back.
        // The arguments -a, my file and an empty one become -a "my file" "".
        bool spaced = a.empty();
        for (std::size_t pos = 0; pos < a.size() && !spaced;) spaced = is_unicode_space(decode_utf8(a, pos));
        out += spaced ? "\"" + a + "\"" : a;
    }
    return out;
}

}  // namespace quill
