// What the outputs' tests share: a scratch directory and reading a file back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/record/ride_event.h"

namespace vqsim_test {

// A display change showing `line1` over `line2`.
inline vqsim::ride_event display_event(double time_s, uint64_t cycle, std::string line1, std::string line2) {
    vqsim::ride_event event;
    event.kind = vqsim::event_kind::display;
    event.time_s = time_s;
    event.cycle = cycle;
    event.display_line1 = std::move(line1);
    event.display_line2 = std::move(line2);
    return event;
}

// A fresh directory per test, removed afterwards. Its name is made unique by
// mkdtemp: the same test may run at once in another build or checkout (the
// sanitizer suite, memcheck), and a name shared between them would let one run
// delete the other's files while it still writes them.
class output_test : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vqsim_outputs_") + info->test_suite_name() + "_" + info->name() + "_XXXXXX";
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        ASSERT_NE(mkdtemp(path.data()), nullptr) << "cannot make a scratch directory " << path;
        directory_ = path;
    }
    void TearDown() override {
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return directory_ / name; }

private:
    std::filesystem::path directory_;
};

// An output that is not there fails the test here, not as an empty text that some checks would pass.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vqsim_test
