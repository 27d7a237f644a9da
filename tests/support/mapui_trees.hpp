#pragma once
// The small tree the map view and treemap widget tests navigate:
// root: a (three files), b (two files), c.png.
#include <memory>
#include <string>
#include <vector>

#include "support/map_trees.hpp"

namespace quill::testing {

inline std::shared_ptr<const ScanNode> navigation_tree() {
    std::vector<ScanNode> a, b;
    for (int i = 0; i < 3; ++i) a.push_back(file_node("a" + std::to_string(i) + ".jpg", 4000 - 1000 * i));
    for (int i = 0; i < 2; ++i) b.push_back(file_node("b" + std::to_string(i) + ".txt", 2000 - 500 * i));
    std::vector<ScanNode> kids;
    kids.push_back(folder_node("a", std::move(a)));
    kids.push_back(folder_node("b", std::move(b)));
    kids.push_back(file_node("c.png", 1000));
    return std::make_shared<const ScanNode>(folder_node("root", std::move(kids)));
}

}  // namespace quill::testing
