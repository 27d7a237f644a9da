// Times the scan browser's Name order of one folder of NAMES children
// (default 1,000,000) written one a line in FILE, as the browser sorts a
// folder before caching it, and prints the milliseconds:
//   bench_browser_child_order FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/browser/browser.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_browser_child_order FILE\n");
        return 2;
    }
    quill::ScanNode folder{.name = "big", .is_dir = true};
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);)
        folder.children.push_back(quill::ScanNode{.name = line, .size = line.size(), .files = 1});
    const auto start = std::chrono::steady_clock::now();
    const auto order = quill::browser_child_order(folder, quill::BrowserSort::Name, false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("browser_child_order by Name of %zu names: %.0f ms (first %s)\n", order.size(), ms,
                order.empty() ? "" : folder.children[order[0]].name.c_str());
    return 0;
}
