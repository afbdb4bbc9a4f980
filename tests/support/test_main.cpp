// main() of the test programs: standard output and error set up as the program's own main sets
// them up (on Windows binary mode, so what a child test process writes reaches its parent as
// written), then every test.
#include <gtest/gtest.h>

#include "platform/console.hpp"

int main(int argc, char** argv) {
    quennet::platform::set_up_console();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
