// The help book on a generated 300 KB manual, one run: md4c alone over the
// pages (callbacks that do nothing), the whole book built from the same
// pages, and a three-word search. Prints each time and the ratio of the
// build to the bare parse; the targets are a build within twice the parse
// and a search within 1 ms. Then the program's own manual: the first help
// request of a run builds it (target: within 50 ms) and searches it.
#include <md4c.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "help/book.hpp"
#include "help/compiled.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string page_text(int n) {
    std::string s = "# Page " + std::to_string(n) + " about the treemap and its filters\n\n";
    for (int section = 0; section < 6; ++section) {
        s += "## Section " + std::to_string(section) + ": sizes & folders\n\n";
        s += "A paragraph with **strong** and *emphasised* words, `inline code`, a [link](../views/file-manager.md#the-analysis-dock) "
             "and text about disk usage, duplicates, snapshots and render sequences that fill a drive.\n\n";
        s += "- An item with a [link](other.md)\n- Another item\n  - nested\n\n";
        s += "```filter\n*.exr, !*_tmp*\n```\n\n";
        s += "| Pattern | Matches |\n|---|---|\n| `*.mov` | films |\n| `size>1G` | large files |\n\n";
        s += "> A quote about sizes on disk.\n\n";
    }
    return s;
}

int nothing_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int nothing_span(MD_SPANTYPE, void*, void*) { return 0; }
int nothing_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

}  // namespace

int main() {
    std::vector<std::string> paths, texts;
    std::size_t bytes = 0;
    std::string summary = "# Summary\n\n[Home](index.md)\n\n# Pages\n\n";
    for (int i = 0; bytes < 300 * 1024; ++i) {
        paths.push_back("pages/p" + std::to_string(1000 + i) + ".md");
        texts.push_back(page_text(i));
        bytes += texts.back().size();
        summary += "- [P](" + paths.back() + ")\n";
    }
    std::vector<quill::BookFile> table{{"SUMMARY.md", summary}};
    for (std::size_t i = 0; i < paths.size(); ++i) table.push_back({paths[i], texts[i]});

    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = nothing_block;
    parser.leave_block = nothing_block;
    parser.enter_span = nothing_span;
    parser.leave_span = nothing_span;
    parser.text = nothing_text;
    auto t = Clock::now();
    for (const auto& text : texts) md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, nullptr);
    const double parse_ms = ms_since(t);

    t = Clock::now();
    const quill::HelpBook book = quill::build_help_book(table, {});
    const double build_ms = ms_since(t);

    t = Clock::now();
    const auto hits = book.search("treemap filter sizes");
    const double search_ms = ms_since(t);

    std::printf("pages %zu, %zu bytes\n", texts.size(), bytes);
    std::printf("md4c_parse_ms %.3f\n", parse_ms);
    std::printf("book_build_ms %.3f\n", build_ms);
    std::printf("build_to_parse %.2f\n", build_ms / parse_ms);
    std::printf("search_ms %.3f (%zu hits)\n", search_ms, hits.size());

    t = Clock::now();
    const quill::HelpBook manual = quill::load_help_book();
    const double manual_ms = ms_since(t);
    t = Clock::now();
    const auto manual_hits = manual.search("sunburst");
    const double manual_search_ms = ms_since(t);
    std::printf("manual pages %zu, pictures %zu\n", manual.pages.size(), manual.pictures.size());
    std::printf("manual_build_ms %.3f\n", manual_ms);
    std::printf("manual_search_ms %.3f (%zu hits)\n", manual_search_ms, manual_hits.size());
    return 0;
}
