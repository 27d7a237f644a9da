// Times batch_rename_plan on NAMES names (default 10,000) with a regular
// expression and numbering, as the batch rename window computes it every
// frame, and prints the milliseconds per plan and the first new names:
//   bench_batch_plan [NAMES [PLANS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/batch_rename.hpp"

int main(int argc, char** argv) {
    const std::size_t names = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
    const int plans = argc > 2 ? std::atoi(argv[2]) : 50;
    quill::BatchRename s;
    for (std::size_t i = 0; i < names; ++i)
        s.items.push_back({"/photos/holiday_" + std::to_string(i) + ".jpg", false});
    s.regex = true;
    s.find = "^holiday_(\\d+)$";
    s.replace = "trip-$1";
    s.numbering = quill::Numbering::After;
    s.digits = 5;
    std::size_t rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < plans; ++i) {
        auto plan = quill::batch_rename_plan(s);
        rows += std::get<std::vector<quill::RenameRow>>(plan).size();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / plans;
    auto plan = quill::batch_rename_plan(s);
    const auto& first = std::get<std::vector<quill::RenameRow>>(plan);
    std::printf("%.3f ms a plan of %zu names (%zu rows); %s -> %s\n", ms, names, rows / plans,
                first.empty() ? "" : first[0].old_name.c_str(), first.empty() ? "" : first[0].new_name.c_str());
    return 0;
}
