// Checks a controller library's bytes before the loader sees them. The
// loader maps the file's segments as its headers describe them, so a file
// cut short maps pages past its end, and the first touch of one kills the
// process with a bus error. A file that fails here is refused with a reason.
#pragma once

#include <cstddef>
#include <string>

namespace hostkit {

// Empty when `bytes` hold a complete shared library for this machine;
// otherwise why not, in a few words ("is truncated: ...").
std::string library_image_problem(const char* bytes, size_t size);

}  // namespace hostkit
