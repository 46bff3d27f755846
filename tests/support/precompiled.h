// System and GoogleTest headers most test files include, compiled once per
// test executable (CMake's precompiled header, clang builds). Test files
// still include what they use.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
