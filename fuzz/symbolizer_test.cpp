// A sanitizer's report from inside the controller names the controller's
// functions: the host kit's in-memory instance must stay readable to the
// symbolizer, which runs as a process of its own.
#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

#include <string>

#include "hostkit/controller_library.h"

namespace {

TEST(Symbolizer, NamesTheFunctionsOfAFreshInstance) {
    const hostkit::controller_library instance(hostkit::default_library_path());
    char frame[1024] = {};
    // A return address one byte into vq_main: the symbolizer looks up the call before it.
    const void* inside = reinterpret_cast<const char*>(instance.entry()) + 1;
    __sanitizer_symbolize_pc(const_cast<void*>(inside), "%F %L", frame, sizeof frame);
    EXPECT_NE(std::string(frame).find("in vq_main"), std::string::npos) << frame;
}

}  // namespace
