#include "app/remote/site_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "app/shell/panel_closures.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"

namespace quill {

std::string_view kind_choice_label(std::uint8_t kind) {
    for (const KindChoice& c : kKindChoices)
        if (c.kind == kind) return c.label;
    return kKindChoices[1].label;
}

namespace {

std::string_view trim_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

RemoteKind form_kind(std::uint8_t kind) { return kind <= 4 ? static_cast<RemoteKind>(kind) : RemoteKind::Sftp; }

// Fills the form's server boxes from a parsed server path.
void fill_from_server(ConnectForm& form, const ServerPath& server) {
    form.kind = static_cast<std::uint8_t>(server.kind);
    form.server = server.host;
    form.user = server.user;
    form.port = server.port == default_port(server.kind) ? std::string() : std::to_string(server.port);
    form.folder = server.path == "/" ? std::string() : server.path;
}

// Characters that would move text from one part of an address to another
// ("@" ends the user, ":" starts a password or a port, "/" ends the
// authority), or that no host name holds.
bool bad_server_char(char32_t c) { return c == '@' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f || is_unicode_space(c); }
bool bad_user_char(char32_t c) { return c == ':' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f; }

template <class Bad>
bool holds_any(std::string_view text, Bad bad) {
    const std::u32string wide = to_u32(text);
    return std::any_of(wide.begin(), wide.end(), bad);
}

}  // namespace

ConnectForm connect_form_from_site(const SavedSite& site, std::optional<std::size_t> index) {
    ConnectForm form;
    form.editing = index;
    form.kind = kShareKind;
    form.focus_server = true;
    form.name = site.name;
    form.key = site.key.value_or(std::string());
    const auto path = parse_server_url(site.url);
    const auto server = path ? parse_server_path(*path) : std::nullopt;
    if (server) fill_from_server(form, *server);
    return form;
}

std::expected<std::string, std::string> connect_form_address(ConnectForm& form) {
    if (form.kind == kShareKind) return std::unexpected(std::string());
    if (form.server.find("://") != std::string::npos) {
        const auto path = parse_server_url(form.server);
        const auto server = path ? parse_server_path(*path) : std::nullopt;
        if (!server) return std::unexpected(std::string("That isn't a server address Quillaton can read."));
        fill_from_server(form, *server);
    }
    const RemoteKind kind = form_kind(form.kind);
    const std::string server = std::string(trim_unicode(form.server));
    if (server.empty()) return std::unexpected(std::string("Type the server's name or address."));
    std::uint16_t port = default_port(kind);
    if (const std::string typed = std::string(trim_unicode(form.port)); !typed.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
        if (ec != std::errc() || end != typed.data() + typed.size() || value < 1 || value > 65535 ||
            !std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::unexpected(std::string("The port is a number from 1 to 65535."));
        port = static_cast<std::uint16_t>(value);
    }
    const std::string user = std::string(trim_unicode(form.user));
    // The boxes go into the address as they are: text that would be read
    // as another part of it (a user, a password, a path) is refused, so the
    // address always names the server the boxes show.
    if (holds_any(server, bad_server_char))
        return std::unexpected(std::string("The server's name can't hold \"@\", \"/\", blanks or control characters."));
    if (holds_any(user, bad_user_char))
        return std::unexpected(std::string("The user name can't hold \":\", \"/\" or control characters."));
    std::string_view folder = trim_unicode(form.folder);
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    const std::string address = fmt::format("{}://{}{}:{}/{}", scheme_word(kind), user.empty() ? "" : user + "@", server,
                                            port, folder);
    const auto path = parse_server_url(address);
    const auto parsed = path ? parse_server_path(*path) : std::nullopt;
    const std::string expected_user = user.empty() && kind == RemoteKind::Sftp ? default_user_name() : user;
    if (!parsed || parsed->kind != kind || parsed->port != port || parsed->user != expected_user ||
        lower(parsed->host) != lower(server))
        return std::unexpected(std::string("That isn't a server address Quillaton can read."));
    return *path;
}

std::optional<std::string> site_root(const SavedSite& site) {
    const auto path = parse_server_url(site.url);
    const auto server = path ? parse_server_path(*path) : parse_server_path(site.url);
    if (!server) return std::nullopt;
    return server->root_text();
}

void publish_site_settings(const SavedSite& site) {
    remember_site_settings(site.url, SiteSettings{site.key, site.allow_insecure});
}

void SiteForm::load(std::size_t index, const SavedSite& site) {
    selected = index;
    connect = connect_form_from_site(site, index);
    group = site.group;
    notes = site.notes;
    favourite = site.favourite;
    local_dir = site.local_dir.value_or(std::string());
    status.reset();
    error.reset();
    delete_requested = false;
    test.reset();
}

void SiteForm::new_site(std::string_view in_group) {
    SiteForm fresh;
    fresh.find = std::move(find);
    fresh.group = std::string(in_group);
    fresh.connect.kind = 0;
    fresh.connect.focus_server = true;
    *this = std::move(fresh);
}

std::expected<SavedSite, std::string> SiteForm::to_site(const SavedSite* existing) {
    if (connect.kind == kShareKind) connect.kind = 0;
    auto address = connect_form_address(connect);
    if (!address) return std::unexpected(address.error());
    SavedSite site = existing ? *existing : SavedSite{};
    site.url = server_path_text(*address).value_or(*address);
    site.name = std::string(trim_unicode(connect.name));
    const std::string key_text = std::string(trim_unicode(connect.key));
    site.key = key_text.empty() ? std::nullopt : std::optional<std::string>(key_text);
    site.group = std::string(trim_slashes(trim_unicode(group)));
    site.notes = notes;
    site.favourite = favourite;
    const std::string local = std::string(trim_unicode(local_dir));
    site.local_dir = local.empty() ? std::nullopt : std::optional<std::string>(local);
    // The permission to connect in the clear was given for one server: it
    // stays only while the site still names that server.
    if (existing && site.allow_insecure && site_root(*existing) != site_root(site)) site.allow_insecure = false;
    return site;
}

SiteForm site_form_for(bool select, std::optional<std::size_t> index, const std::vector<SavedSite>& sites) {
    SiteForm form;
    form.connect.kind = 0;
    if (select && index && *index < sites.size()) form.load(*index, sites[*index]);
    return form;
}

bool site_order(const std::vector<SavedSite>& sites, std::size_t i, std::size_t j) {
    const SavedSite& a = sites[i];
    const SavedSite& b = sites[j];
    if (a.favourite != b.favourite) return a.favourite;
    return unicode_lower(site_address_label(a)) < unicode_lower(site_address_label(b));
}

std::vector<std::pair<std::string, std::vector<std::size_t>>> group_matching_sites(const std::vector<SavedSite>& sites,
                                                                                   std::string_view find) {
    const std::u32string query = to_u32(unicode_lower(trim_unicode(find)));
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : query) {
        if (is_unicode_space(c)) {
            if (!word.empty()) words.push_back(from_u32(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(from_u32(word));
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const SavedSite& s = sites[i];
        const std::string text = unicode_lower(fmt::format("{} {} {} {}", s.name, s.url, s.group, s.notes));
        const bool matches = std::all_of(words.begin(), words.end(),
                                         [&](const std::string& w) { return text.find(w) != std::string::npos; });
        if (matches) groups[s.group].push_back(i);
    }
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    for (auto& [name, list] : groups) {
        std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return site_order(sites, a, b); });
        out.emplace_back(name, std::move(list));
    }
    return out;
}

std::optional<std::string> site_manager_save(SiteForm& form, std::vector<SavedSite>& sites, bool publish,
                                             bool select_new) {
    const bool in_list = form.selected && *form.selected < sites.size();
    auto site = form.to_site(in_list ? &sites[*form.selected] : nullptr);
    if (!site) {
        form.error = site.error();
        return site.error();
    }
    if (publish) publish_site_settings(*site);
    if (in_list) {
        sites[*form.selected] = std::move(*site);
    } else {
        sites.push_back(std::move(*site));
        if (select_new) {
            form.selected = sites.size() - 1;
            form.connect.editing = form.selected;
        }
    }
    form.error.reset();
    return std::nullopt;
}

void site_manager_duplicate(SiteForm& form, std::vector<SavedSite>& sites) {
    if (!form.selected || *form.selected >= sites.size()) return;
    SavedSite copy = sites[*form.selected];
    copy.name = fmt::format("{} (copy)", site_address_label(copy));
    copy.favourite = false;
    copy.last_used = 0;
    const std::size_t at = *form.selected + 1;
    sites.insert(sites.begin() + static_cast<std::ptrdiff_t>(at), copy);
    form.load(at, sites[at]);
}

}  // namespace quill
