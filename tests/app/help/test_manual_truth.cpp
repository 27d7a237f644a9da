// The manual against the program: the keyboard page's tables are the ones
// the key functions answer; every key combination a page names ("press
// Ctrl+Shift+C") is one the program reacts to; every control name a page
// sets in bold ("**Move to…**") and every message it quotes is one of the
// program's own texts. Failures name the page and the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/help/keyboard_tables.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

const fs::path kDocs = fs::path(QUILL_SOURCE_DIR) / "docs" / "src";
const fs::path kSources = fs::path(QUILL_SOURCE_DIR) / "src";

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Page {
    std::string path;  // under docs/src
    std::string text;
};

std::vector<Page> pages() {
    std::vector<Page> out;
    for (const auto& e : fs::recursive_directory_iterator(kDocs))
        if (e.path().extension() == ".md") out.push_back(Page{fs::relative(e.path(), kDocs).string(), read(e.path())});
    std::sort(out.begin(), out.end(), [](const Page& a, const Page& b) { return a.path < b.path; });
    return out;
}

// The program's sources, concatenated once.
const std::string& program_text() {
    static const std::string all = [] {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(kSources))
            if (e.path().extension() == ".cpp" || e.path().extension() == ".hpp") s += read(e.path()) + "\n";
        return s;
    }();
    return all;
}

// The text of every string literal of the program, with the escapes the
// sources use for "…" and quotes turned back into characters.
const std::string& program_literals() {
    static const std::string all = [] {
        std::string out;
        static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
        const std::string& src = program_text();
        std::size_t last_end = 0;
        for (auto it = std::sregex_iterator(src.begin(), src.end(), literal); it != std::sregex_iterator(); ++it) {
            // "Save a snapshot " "of this scan": literals side by side are one text.
            const auto at = static_cast<std::size_t>(it->position());
            const bool joined = last_end > 0 && !out.empty() &&
                                src.find_first_not_of(" \t\n", last_end) == at;
            if (joined) out.pop_back();
            last_end = at + static_cast<std::size_t>(it->length());
            std::string s = (*it)[1].str();
            for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {"\\u2026", "\u2026"}, {"\\\"", "\""}, {"\\u2019", "\u2019"}, {"\\u00b7", "\u00b7"},
                     {"\\u2014", "\u2014"}, {"\\u2013", "\u2013"}, {"\\n", " "}})
                for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
                    s.replace(at, from.size(), to);
            out += s;
            out += '\x1f';
        }
        return out;
    }();
    return all;
}

// A key combination spelt the way the program spells shortcuts: Ctrl, Alt,
// Shift in that order. "Ctrl+Shift+." reads as "Ctrl+Shift+Period".
std::optional<std::string> normal_combination(const std::string& written) {
    static const std::set<std::string> keys = [] {
        std::set<std::string> k;
        for (char c = 'A'; c <= 'Z'; ++c) k.insert(std::string(1, c));
        for (char c = '0'; c <= '9'; ++c) k.insert(std::string(1, c));
        for (int f = 1; f <= 12; ++f) k.insert("F" + std::to_string(f));
        for (const char* n : {"Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Space", "Left", "Right", "Up",
                              "Down", "Home", "End", "PageUp", "PageDown", "Minus", "Plus", "Slash", "Backslash",
                              "Period", "Comma"})
            k.insert(n);
        return k;
    }();
    bool ctrl = false, alt = false, shift = false;
    std::string rest = written;
    for (;;) {
        if (rest.starts_with("Ctrl+")) ctrl = true;
        else if (rest.starts_with("Alt+")) alt = true;
        else if (rest.starts_with("Shift+")) shift = true;
        else break;
        rest = rest.substr(rest.find('+') + 1);
    }
    if (rest == ".") rest = "Period";
    if (rest == "\\" || rest == "\\\\") rest = "Backslash";
    if (rest == "+") rest = "Plus";
    if (rest == "-") rest = "Minus";
    if (!keys.contains(rest)) return std::nullopt;
    return std::string(ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "") + (shift ? "Shift+" : "") + rest;
}

// Every combination the program reacts to or shows as a shortcut: what the
// key functions answer, the keys the other panels take out of the frame's
// presses (`consume(Key::F1, gui::kNoMods)`), and shortcut texts of menus.
const std::set<std::string>& program_combinations() {
    static const std::set<std::string> all = [] {
        std::set<std::string> out;
        // The key functions' names spell punctuation as the character
        // ("Ctrl+\\"): compared in the one spelling.
        for (const std::string& c : answered_key_combinations()) out.insert(normal_combination(c).value_or(c));
        static const std::regex taken(R"re((?:consume|take|pressed)\(\s*(?:gui::)?Key::(\w+),\s*([^;]*?)\)\s*[>)|&;])re");
        const std::string& src = program_text();
        for (auto it = std::sregex_iterator(src.begin(), src.end(), taken); it != std::sregex_iterator(); ++it) {
            std::string key = (*it)[1].str();
            const std::string mods = (*it)[2].str();
            if (key.starts_with("Num")) key = key.substr(3);
            std::string lower;
            for (char c : mods) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const bool ctrl = lower.find("ctrl") != std::string::npos;
            const bool shift = lower.find("shift") != std::string::npos;
            const bool alt = lower.find("alt") != std::string::npos;
            out.insert(std::string(ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "") + (shift ? "Shift+" : "") + key);
        }
        std::string lits = program_literals();
        static const std::regex shortcut(R"re(\b(?:(?:Ctrl|Alt|Shift)\+)+[A-Za-z0-9]+\b|\bF[0-9]{1,2}\b)re");
        for (auto it = std::sregex_iterator(lits.begin(), lits.end(), shortcut); it != std::sregex_iterator(); ++it)
            if (auto c = normal_combination(it->str())) out.insert(*c);
        return out;
    }();
    return all;
}

// The line of `text` that `at` falls on, from 1.
int line_at(const std::string& text, std::size_t at) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(ManualTruth, TheKeyboardPageHoldsTheKeyFunctionsTables) {
    const std::string page = read(kDocs / "reference" / "keyboard.md");
    const std::string expected = with_keyboard_tables(page, keyboard_tables());
    EXPECT_EQ(page, expected) << "the keyboard page's tables differ from the program's keys; write them again with "
                                 "build/tests/app/help/keyboard_tables docs/src/reference/keyboard.md";
}

TEST(ManualTruth, EveryKeyAPageNamesIsOneTheProgramReactsTo) {
    static const std::regex combination(
        R"re((?:\b(?:Ctrl|Alt|Shift)\+)+(?:[A-Za-z0-9]+|\.|\\\\|\\|\+|-)|\bF(?:[1-9]|1[0-2])\b)re");
    const std::set<std::string>& known = program_combinations();
    for (const Page& p : pages()) {
        for (auto it = std::sregex_iterator(p.text.begin(), p.text.end(), combination); it != std::sregex_iterator();
             ++it) {
            const auto normal = normal_combination(it->str());
            if (!normal) continue;  // Ctrl+click and the like: the mouse page's own words
            EXPECT_TRUE(known.contains(*normal))
                << p.path << ":" << line_at(p.text, static_cast<std::size_t>(it->position())) << ": " << it->str()
                << " is no key the program reacts to";
        }
    }
}

TEST(ManualTruth, EveryControlNameInBoldAndEveryQuotedMessageIsTheProgramsOwn) {
    // **Name** and "Quoted sentence." – a quoted text is a message when it
    // opens with a capital letter and holds a blank.
    static const std::regex bold(R"re(\*\*([^*]+)\*\*)re");
    static const std::regex quoted(R"re("([A-Z][^"\n]* [^"\n]*)")re");
    const std::string& lits = program_literals();
    auto in_program = [&](std::string text) {
        // A name may stand without the menu's "…"; "n" and "m" stand for numbers.
        const std::string dots = "\u2026";
        if (text.ends_with(dots)) text.resize(text.size() - dots.size());
        if (lits.find(text) != std::string::npos) return true;
        // A text with "{}" (or "%s") fields matches a sentence with anything there.
        static const std::vector<std::vector<std::string>> formats = [&] {
            std::vector<std::vector<std::string>> out;
            static const std::regex field(R"re(\{[^{}]*\}|%[-0-9.]*l*[sdu])re");
            for (std::size_t start = 0; start < lits.size();) {
                std::size_t end = lits.find('\x1f', start);
                if (end == std::string::npos) end = lits.size();
                const std::string one = lits.substr(start, end - start);
                start = end + 1;
                if (one.find('{') == std::string::npos && one.find('%') == std::string::npos) continue;
                std::vector<std::string> pieces;
                std::sregex_token_iterator it(one.begin(), one.end(), field, -1), stop;
                for (; it != stop; ++it) pieces.push_back(it->str());
                if (one.ends_with("}") || std::regex_search(one, std::regex(R"re(%[-0-9.]*l*[sdu]$)re")))
                    pieces.push_back("");
                if (pieces.size() >= 2) out.push_back(std::move(pieces));
            }
            return out;
        }();
        for (const auto& pieces : formats) {
            if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back())) continue;
            if (pieces.front().size() + pieces.back().size() > text.size()) continue;
            std::size_t at = pieces.front().size();
            bool all = true;
            for (std::size_t i = 1; i + 1 < pieces.size() && all; ++i) {
                const std::size_t found = text.find(pieces[i], at);
                if (found == std::string::npos) all = false;
                else at = found + pieces[i].size();
            }
            if (all && at <= text.size() - pieces.back().size() && pieces.front().size() + pieces.back().size() >= 4)
                return true;
        }
        // "Couldn't delete …: …": the pieces between the stand-ins, in one text.
        std::vector<std::string> pieces;
        for (std::size_t from = 0;;) {
            const std::size_t at = text.find(dots, from);
            pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + dots.size();
        }
        if (pieces.size() < 2) return false;
        for (std::size_t start = 0; start < lits.size();) {
            std::size_t end = lits.find('\x1f', start);
            if (end == std::string::npos) end = lits.size();
            const std::string_view one(lits.data() + start, end - start);
            std::size_t at = 0;
            bool all = true;
            for (const std::string& piece : pieces) {
                const std::size_t found = one.find(piece, at);
                if (found == std::string_view::npos) {
                    all = false;
                    break;
                }
                at = found + piece.size();
            }
            if (all) return true;
            start = end + 1;
        }
        return false;
    };
    for (const Page& p : pages()) {
        for (auto it = std::sregex_iterator(p.text.begin(), p.text.end(), bold); it != std::sregex_iterator(); ++it) {
            // A name may run over the end of a line.
            std::string name;
            for (char c : (*it)[1].str()) {
                if (c == '\n' || c == ' ') {
                    if (!name.empty() && name.back() != ' ') name += ' ';
                } else {
                    name += c;
                }
            }
            if (normal_combination(name)) continue;  // a key: checked above
            bool keys = true;  // "Ctrl+C, Ctrl+V"
            std::stringstream parts(name);
            for (std::string part; std::getline(parts, part, ',');) {
                while (part.starts_with(' ')) part.erase(0, 1);
                if (!normal_combination(part)) keys = false;
            }
            if (keys) continue;
            EXPECT_TRUE(in_program(name)) << p.path << ":" << line_at(p.text, static_cast<std::size_t>(it->position()))
                                          << ": **" << name << "** is no text of the program";
        }
        for (auto it = std::sregex_iterator(p.text.begin(), p.text.end(), quoted); it != std::sregex_iterator(); ++it) {
            const std::string message = (*it)[1].str();
            EXPECT_TRUE(in_program(message)) << p.path << ":" << line_at(p.text, static_cast<std::size_t>(it->position()))
                                             << ": \"" << message << "\" is no text of the program";
        }
    }
}

}  // namespace
}  // namespace quill
