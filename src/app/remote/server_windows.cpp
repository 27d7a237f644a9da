/*
 * Shows one server's connection log and one server item's properties, and changes that item's
 * permissions. The windows are redrawn from RemoteWindows in each frame: a non-empty log_root or a
 * present props means open, and closing clears it. Slow server work runs on detached threads that
 * get copies of what they need and answer over a channel; remote_props_upkeep polls those channels
 * on the frame's side, so only the frame code touches the window state. The permission bits travel
 * from the facts into the boxes, then through Apply to set_permissions_job, and its result comes
 * back the same way.
 */
#include "app/remote/server_windows.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <ctime>

#include "app/remote/remote_env.hpp"
#include "app/remote/remote_look.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {

using namespace std::chrono_literals;

std::optional<std::string> round_trip_text(std::optional<std::chrono::nanoseconds> trip) {
    if (!trip) return std::nullopt;
    return fmt::format("Round trip: about {} ms", std::chrono::duration_cast<std::chrono::milliseconds>(*trip).count());
}

namespace {

// localtime_r fills a tm of the caller's own, which matters because worker threads may convert
// times at once. strftime returns 0 when the text doesn't fit the 64 bytes, which gives an empty
// string.
std::string local_time(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string log_line_text(const LogLine& line) {
    return fmt::format("{}  {}", local_time(std::chrono::system_clock::to_time_t(line.time), "%H:%M:%S"), line.text);
}

void open_connection_log(RemoteEnv& app, std::string_view address) {
    // An address without a server root leaves the window as it was. There is one log_root, so
    // another server's log takes the place of the one showing.
    if (auto root = server_root_of(address)) app.remote.log_root = *root;
}

std::optional<std::uint32_t> parse_octal_text(std::string_view text) {
    text = trim_unicode(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t bits = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        bits = (bits << 3) | static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so at most 24 bits are held before the next shift by 3 and the
        // 32-bit value can't overflow. Longer text is refused rather than cut, while "100644"
        // passes and the mask below leaves 0644.
        if (bits > 077777777) return std::nullopt;
    }
    return bits & 07777;
}

std::string symbolic_mode(std::uint32_t bits) {
    std::string out;
    // Takes the owner's three bits first, then the group's, then the others': 0640 gives "rw-",
    // "r--" and "---".
    for (int shift = 6; shift >= 0; shift -= 3) {
        out += (bits >> shift) & 4 ? 'r' : '-';
        out += (bits >> shift) & 2 ? 'w' : '-';
        out += (bits >> shift) & 1 ? 'x' : '-';
    }
    return out;
}

std::string octal_text(std::uint32_t bits) { return fmt::format("{:o}", bits); }

std::string permission_result_text(std::uint64_t changed) {
    return changed < 2 ? std::string("\u2714 Changed.") : fmt::format("\u2714 Changed {} items.", changed);
}

bool permission_apply_enabled(const RemotePropsState& s) {
    const std::optional<std::uint32_t> reported = s.meta ? s.meta->permissions : std::nullopt;
    // The reported value is masked as well, so bits above 07777 don't count as a difference: a
    // reported 0100644 equals 0644 in the boxes.
    return reported && ((*reported & 07777) != s.bits || s.recursive);
}

std::vector<std::pair<std::string, std::string>> remote_property_rows(const RemotePropsState& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto server = parse_server_path(s.path);
    // A path that doesn't parse as a server path still gives Name and Folder rows, both "/", but
    // no Server row.
    const std::string path = server ? server->path : std::string("/");
    const std::string_view name = quill::name(path);
    rows.emplace_back("Name", name.empty() ? std::string("/") : std::string(name));
    if (server)
        rows.emplace_back("Server", fmt::format("{} {} ({})", unencrypted_kind(server->kind) ? "\U0001F513" : "\U0001F512",
                                                server->user.empty() ? server->host : server->user + "@" + server->host,
                                                kind_display_name(server->kind)));
    const std::string_view folder = parent(path);
    rows.emplace_back("Folder", folder.empty() ? std::string("/") : std::string(folder));
    if (s.error) {
        // The empty label is the mark by which properties_window draws this row in the error
        // colour. The rows after it need the facts, so the list ends here.
        rows.emplace_back("", *s.error);
        return rows;
    }
    if (!s.meta) return rows;
    const RemoteMeta& m = *s.meta;
    rows.emplace_back("Type", m.is_link ? (m.is_dir ? "Link to a folder" : "Link") : m.is_dir ? "Folder" : "File");
    if (s.link_target) rows.emplace_back("Points to", *s.link_target);
    if (!m.is_dir) rows.emplace_back("Size", fmt::format("{} ({} bytes)", format_size(m.size), m.size));
    if (m.modified > 0) rows.emplace_back("Modified", local_time(static_cast<std::time_t>(m.modified), "%Y-%m-%d %H:%M:%S"));
    // One known id is enough for the row; the other then shows as "?".
    if (m.uid || m.gid)
        rows.emplace_back("Owner, group", fmt::format("{} : {}", m.uid ? std::to_string(*m.uid) : "?",
                                                      m.gid ? std::to_string(*m.gid) : "?"));
    return rows;
}

// Runs on a worker thread and blocks on the server. Each step that fails ends the job with that
// step's error text and the count reached so far, so a change that stopped halfway still tells how
// far it got.
PermissionResult set_permissions_job(const std::string& path, std::uint32_t bits, bool recursive) {
    const auto server = parse_server_path(path);
    if (!server) return PermissionResult{0, std::string("not a server path")};
    auto conn = connection_for(*server);
    if (!conn) return PermissionResult{0, remote_error_text(conn.error())};
    RemoteFs& fs = **conn;
    auto meta = fs.stat(server->path);
    if (!meta) return PermissionResult{0, remote_error_text(meta.error())};
    std::uint64_t changed = 0;
    std::uint32_t applied = bits;
    // A link to a folder isn't walked into; it gets the plain bits like a file.
    if (recursive && meta->is_dir && !meta->is_link) {
        // Only a recursive change widens the folder's bits: 0640 becomes 0750, since Read for
        // owner and group adds their Run. Files inside still get 0640, which is why both values
        // are passed on.
        applied = folder_bits(bits);
        // The contents first: bits that take the owner's Read or Run away
        // would otherwise lock the folder before what is inside is changed.
        if (auto done = set_permissions_recursive(fs, server->path, bits, applied, changed); !done)
            return PermissionResult{changed, remote_error_text(done.error())};
    }
    if (auto done = fs.set_permissions(server->path, applied); !done)
        return PermissionResult{changed, remote_error_text(done.error())};
    // Counts the item itself on top of its contents, so a lone file reports 1.
    ++changed;
    forget_listing(*server, server->path);
    log_connection_event(*server, 0,
                         fmt::format("Permissions of {} set to {}{}", server->path, octal_text(applied),
                                     changed > 1 ? fmt::format(" ({} items)", changed) : std::string()));
    return PermissionResult{changed, std::nullopt};
}

void open_remote_properties(RemoteEnv& app, const std::string& path) {
    RemotePropsState state;
    state.path = path;
    auto [tx, rx] = make_channel<ServerItemFacts>();
    state.facts_job = std::move(rx);
    // Replaces the state of a Properties window already open, along with its receivers, so an
    // answer still due for the earlier item can't land in this one.
    app.remote.props = std::move(state);
    // The thread owns its copy of the path and the sending end, and so doesn't depend on the
    // window staying open. The lambda is mutable because the sender is moved out of it.
    spawn_detached("vornik-facts", [path, tx = std::move(tx)]() mutable {
        server_item_facts_job(ServerItemFactsJob{path, std::move(tx)});
    });
}

// Must run in each frame while the window is open. Both jobs are handled alike: an answer is
// stored and the receiver dropped, a sender gone without an answer just drops the receiver, and
// otherwise another frame is asked for in 100 ms, since an idle interface might not draw again to
// look.
void remote_props_upkeep(RemotePropsState& s, const gui::Frame& frame) {
    if (s.facts_job) {
        if (auto facts = s.facts_job->try_recv()) {
            if (facts->meta) {
                s.meta = facts->meta;
                s.link_target = facts->link_target;
                // Missing bits become 0 only to give the boxes a value; meta->permissions stays
                // empty, and the editor goes by that to keep them disabled.
                s.bits = facts->meta->permissions.value_or(0) & 07777;
                s.octal = octal_text(s.bits);
            } else {
                s.error = facts->error;
            }
            s.facts_job.reset();
        } else if (s.facts_job->disconnected()) {
            s.facts_job.reset();
        } else {
            frame.request_repaint_after(100ms);
        }
    }
    if (s.permission_job) {
        if (auto result = s.permission_job->try_recv()) {
            // The boxes are disabled while the job runs, so s.bits is still the value handed to
            // it. Recording it as the reported value turns Apply off again, unless the change is
            // to go inside the folder.
            if (!result->error && s.meta) s.meta->permissions = s.bits;
            s.result = std::move(*result);
            s.permission_job.reset();
        } else if (s.permission_job->disconnected()) {
            s.permission_job.reset();
        } else {
            frame.request_repaint_after(100ms);
        }
    }
}

namespace {

constexpr const char* kPermissionColumns[] = {"Read", "Write", "Run"};

void permission_checks(RemotePropsState& s, bool enabled) {
    if (!ImGui::BeginTable("rwx", 4, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    for (const char* head : kPermissionColumns) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("%s", head);
    }
    const char* who[] = {"Owner", "Group", "Others"};
    for (int r = 0; r < 3; ++r) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(who[r]);
        for (int c = 0; c < 3; ++c) {
            ImGui::TableNextColumn();
            // Rows run from owner to others and columns from Read to Run, highest bit first: owner
            // Read (0, 0) is 1 << 8 = 0400, and group Run (1, 2) is 1 << 3 = 0010.
            const std::uint32_t bit = 1u << ((2 - r) * 3 + (2 - c));
            bool on = (s.bits & bit) != 0;
            // All nine boxes share the label "##bit"; the pushed number from 0 to 8 keeps their
            // ImGui ids apart.
            ImGui::PushID(r * 3 + c);
            if (ImGui::Checkbox("##bit", &on)) {
                // Changes this one bit alone, so the 07000 bits, which have no box, are kept. The
                // octal text is rebuilt to match.
                s.bits = on ? (s.bits | bit) : (s.bits & ~bit);
                s.octal = octal_text(s.bits);
            }
            // Has to follow the checkbox directly, because it notes the last item drawn. The
            // pointer may be null, so it is tested before use.
            if (auto* drawn = gui::note_last_item(gui::DrawSource::Properties,
                                                  fmt::format("{} {}", who[r], kPermissionColumns[c]))) {
                drawn->enabled = enabled;
                drawn->selected = on;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// The boxes and the octal field edit the same s.bits, and each brings the other up to date.
// Nothing reaches the server until Apply is clicked.
void permissions_editor(RemotePropsState& s, bool can_change) {
    const bool running = s.permission_job.has_value();
    // Bits the server didn't give would start from nothing: ticking one
    // box and applying would clear every other.
    const bool known = s.meta && s.meta->permissions;
    const bool editable = !running && can_change && known;
    ImGui::BeginDisabled(!editable);
    permission_checks(s, editable);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Octal");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(48);
    // Four octal digits and the closing zero: enough for the highest value, 7777.
    char buf[5] = {};
    std::snprintf(buf, sizeof buf, "%s", s.octal.c_str());
    if (ImGui::InputText("##octal", buf, sizeof buf)) {
        s.octal = buf;
        // The typed text is kept even when it doesn't parse, so the field can be emptied or half
        // filled; s.bits then holds its last good value, which the symbolic text beside it goes on
        // showing.
        if (auto bits = parse_octal_text(s.octal)) s.bits = *bits;
    }
    ImGui::SameLine();
    const gui::Fonts& f = gui::fonts();
    if (f.mono12) ImGui::PushFont(f.mono12);
    ImGui::TextUnformatted(symbolic_mode(s.bits).c_str());
    if (f.mono12) ImGui::PopFont();
    if (s.meta && s.meta->is_dir)
        checkbox_with_hover("Also everything inside", s.recursive,
                            "Files get these permissions; folders also get Run wherever they have Read, so they can "
                            "still be opened");
    ImGui::EndDisabled();
    if (!can_change) ImGui::TextUnformatted("This kind of server can't change permissions.");
    else if (!known) {
        ImGui::TextDisabled("%s", kPermissionsUntold);
        gui::note_last_item(gui::DrawSource::Properties, kPermissionsUntold);
    }
    if (running) {
        spinner_line("Changing\u2026");
    } else if (can_change) {
        // Without reported bits this is false, so Apply stays disabled along with the boxes.
        const bool apply = permission_apply_enabled(s);
        ImGui::BeginDisabled(!apply);
        const bool clicked = ImGui::Button("Apply");
        if (auto* drawn = gui::note_last_item(gui::DrawSource::Properties, "Apply")) {
            drawn->button = true;
            drawn->enabled = apply;
        }
        if (clicked) {
            auto [tx, rx] = make_channel<PermissionResult>();
            // Having a receiver is what marks the change as running: from the next frame on, the
            // editor is disabled and the spinner stands in for Apply. The old result goes now, so
            // it isn't taken for the new one.
            s.permission_job = std::move(rx);
            s.result.reset();
            spawn_detached("vornik-chmod", [path = s.path, bits = s.bits, recursive = s.recursive, tx = std::move(tx)] {
                tx.send(set_permissions_job(path, bits, recursive));
            });
        }
        ImGui::EndDisabled();
    }
    if (s.result) {
        if (s.result->error) coloured_line(*s.result->error, remote_error_colour());
        else coloured_line(permission_result_text(s.result->changed), remote_accent_colour());
    }
}

void properties_window(RemotePropsState& s) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2.5f));
    if (!ImGui::BeginTable("rprops", 2, ImGuiTableFlags_SizingFixedFit)) {
        // The padding is pushed before the table begins, so this early return has to pop it too.
        ImGui::PopStyleVar();
        return;
    }
    const auto rows = remote_property_rows(s);
    for (const auto& [label, value] : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextDisabled("%s", label.c_str());
        ImGui::TableNextColumn();
        if (label.empty()) coloured_line(value, remote_error_colour());
        else if (label == "Name") strong_text_line(value);
        else ImGui::TextUnformatted(gui::label(value).c_str());
    }
    if (!s.error && !s.meta) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        spinner_line("");
    } else if (s.meta) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextDisabled("%s", "Permissions");
        ImGui::TableNextColumn();
        const bool can_change = server_features(s.path).can_change_permissions;
        // Known bits are shown even where the server can't change them, with the controls
        // disabled. With neither bits nor the ability to change them, one line of text takes the
        // editor's place.
        if (s.meta->permissions || can_change) permissions_editor(s, can_change);
        else ImGui::TextDisabled("%s", "The server doesn't say.");
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void connection_log_body(const std::string& root) {
    const auto lines = connection_log_lines(root);
    if (auto trip = round_trip_text(best_round_trip(root))) ImGui::TextUnformatted(trip->c_str());
    const float note = ImGui::GetTextLineHeightWithSpacing() + 4;
    // Leaves room under the scrolling lines for the closing note, but keeps at least 40 units for
    // them: with 200 left and a note of 24 the lines get 176, with 50 left they get 40.
    ImGui::BeginChild("log-lines", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - note, 40.0f)), false);
    if (lines.empty()) {
        ImGui::TextDisabled("%s", "Nothing yet.");
    } else {
        const gui::Fonts& f = gui::fonts();
        ImFont* mono = f.face_font(gui::Face::Mono, 11.5f);
        // Falls back to the fixed mono font; if that is missing as well, nothing is pushed and the
        // pop below is skipped to match.
        if (!mono) mono = f.mono12;
        if (mono) ImGui::PushFont(mono);
        for (const LogLine& line : lines) {
            // Kind 0 is an ordinary event, such as the one set_permissions_job logs; other kinds
            // are drawn in the error colour.
            if (line.kind != 0) ImGui::PushStyleColor(ImGuiCol_Text, vec4(remote_error_colour()));
            ImGui::TextUnformatted(utf8_lossy(log_line_text(line)).c_str());
            if (line.kind != 0) ImGui::PopStyleColor();
        }
        if (mono) ImGui::PopFont();
    }
    ImGui::EndChild();
    ImGui::TextDisabled("%s", "Passwords, passphrases and keys are never written here.");
}

}  // namespace

void server_windows_frame(RemoteEnv& app, gui::Frame& frame) {
    RemoteWindows& w = app.remote;
    if (!w.log_root.empty()) {
        bool open = true;
        ImGui::SetNextWindowSize(ImVec2(620, 340), ImGuiCond_FirstUseEver);
        // ImGui takes the window's id from "###remote-log" alone, so position and size stay when
        // the title changes to another server. End is called even when Begin returns false, as
        // ImGui requires.
        if (ImGui::Begin(fmt::format("Connection log: {}###remote-log", w.log_root).c_str(), &open, ImGuiWindowFlags_NoCollapse))
            connection_log_body(w.log_root);
        ImGui::End();
        // Cleared only after End, because the body reads log_root by reference.
        if (!open) w.log_root.clear();
    }
    if (w.props) {
        // Runs before drawing, so an answer that has come shows in this same frame, and outside
        // Begin, so it is collected even while the window's contents are skipped.
        remote_props_upkeep(*w.props, frame);
        bool open = true;
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // Centres the window on the work area by its own middle, only when it appears, so the user
        // can move it afterwards.
        ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::Begin("Properties###remote-props", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
            properties_window(*w.props);
        ImGui::End();
        // Drops the receivers but doesn't stop the detached threads: a permission change already
        // started goes on without the window.
        if (!open) w.props.reset();
    }
}

}  // namespace quill
