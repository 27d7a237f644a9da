#pragma once
// A private $XDG_RUNTIME_DIR for a test program. The folder for server
// copies is fixed at its first use, so the program asks for this at
// namespace scope, before anything else can:
//
//   const std::string& kRuntime = testing::private_runtime_folder("quill-x");
//
// The folder is made when the tests start (a listing of the tests makes
// none) and removed once every test has run.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quill::testing {

inline const std::string& private_runtime_folder(const std::string& prefix) {
    struct Folder : ::testing::Environment {
        explicit Folder(std::string p) : prefix(std::move(p)) {}
        void SetUp() override {
            std::string made = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
            ASSERT_NE(::mkdtemp(made.data()), nullptr);
            ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
            folder = made;
        }
        void TearDown() override {
            std::error_code ec;
            if (!folder.empty()) std::filesystem::remove_all(folder, ec);
        }
        std::string prefix, folder;
    };
    auto* made = new Folder(prefix);  // gtest owns it
    ::testing::AddGlobalTestEnvironment(made);
    return made->folder;
}

}  // namespace quill::testing
