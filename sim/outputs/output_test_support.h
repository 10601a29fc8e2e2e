// What the outputs' tests share: a scratch directory and reading a file back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vqsim_test {

// A fresh directory per test, removed afterwards.
class output_test : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vqsim_outputs_") + info->test_suite_name() + "_" + info->name();
        // Parameterised tests have slashes in their names, as in Suite/Case/0, which would
        // otherwise become nested directories.
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        directory_ = std::filesystem::temp_directory_path() / name;
        // Clears what a run that died before TearDown left behind; a directory that does not exist
        // is no error.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return directory_ / name; }

private:
    std::filesystem::path directory_;
};

// A file that cannot be opened gives an empty string, not a failure.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps a carriage return at a line's end on every platform. The newline that ends the
// last line adds no empty entry: "a\nb\n" gives two lines.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vqsim_test
