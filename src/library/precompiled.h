// Headers nearly every module includes, compiled once for the whole library
// (CMake's precompiled header, clang builds). Modules still include what
// they use.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
