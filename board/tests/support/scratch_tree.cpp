/*
 * Gives a test its own directory under the system's temporary path and resolves the relative names
 * it is given against that root. Writing and making a FIFO create missing parent directories
 * first, so a test can name a deep path straight away. A text written without trailing newlines
 * reads back unchanged, because write() adds one newline and read() strips it.
 */
#include "board/tests/support/scratch_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vqboard::testing {

scratch_tree::scratch_tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vq-board-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    root_ = pattern;
    // Readable by others, for the test that runs vq-board as an unprivileged user.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
}

scratch_tree::~scratch_tree() {
    std::error_code ignored;
    // The error code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(root_, ignored);
}

void scratch_tree::write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path target = root_ / relative;
    std::filesystem::create_directories(target.parent_path());
    const std::filesystem::path aside = target.string() + ".new";
    {
        // The inner scope closes and flushes the stream before the rename; otherwise the target
        // could appear with its text still in the buffer. The aside file shares the target's
        // directory, so the rename stays on one filesystem.
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << text << '\n';
    }
    std::filesystem::rename(aside, target);
}

std::optional<std::string> scratch_tree::read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    // Strips every trailing newline, so "1\n\n" reads as "1" and a file of newlines alone as an
    // empty string, distinct from the nullopt of a file that cannot be opened.
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}

void scratch_tree::remove(const std::string& relative) const { std::filesystem::remove(root_ / relative); }

void scratch_tree::make_fifo(const std::string& relative) const {
    const std::filesystem::path target = root_ / relative;
    std::filesystem::create_directories(target.parent_path());
    if (mkfifo(target.c_str(), 0666) != 0) {
        throw std::runtime_error("cannot make a FIFO at " + target.string());
    }
}

}  // namespace vqboard::testing
