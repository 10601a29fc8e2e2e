// A mistake in a settings file (a scenario, a board file); what() is the whole
// one-line message, "file:line:column: what is wrong".
#pragma once

#include <stdexcept>

namespace hostkit {

class settings_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace hostkit
