#pragma once
// Precompiled once per build for the test programs (cmake/precompiled_headers.cmake): the
// libraries' headers, GoogleTest, and the standard library headers the tests add.
#include "libraries.hpp"

#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
