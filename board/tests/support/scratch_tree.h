// A scratch directory for one test, removed with everything in it at the end.
// Files are replaced whole (written aside, then renamed), so a reader never
// sees one half written: the way the tests change a sysfs-style tree under a
// running vq-board.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vqboard::testing {

class scratch_tree {
public:
    scratch_tree();
    ~scratch_tree();
    scratch_tree(const scratch_tree&) = delete;
    scratch_tree& operator=(const scratch_tree&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    void write(const std::string& relative, const std::string& text) const;
    // The file's text without its trailing newline; nothing while it is missing.
    [[nodiscard]] std::optional<std::string> read(const std::string& relative) const;
    void remove(const std::string& relative) const;
    void make_fifo(const std::string& relative) const;

private:
    std::filesystem::path root_;
};

}  // namespace vqboard::testing
