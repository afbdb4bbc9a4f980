#include "platform/console.hpp"

namespace quennet::platform {

// Arguments and terminal output are bytes here, and the program takes them as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void set_up_console() {}

}  // namespace quennet::platform
