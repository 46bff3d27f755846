# cmake -DOUT=<cpp> [-DPTX=<ptx>] -P embed_selftest.cmake
# Writes host code holding the shim's self-test module: nvcc's PTX for sm_90
# without its banner, declared as ISA 8.5 (what the driver must accept), or
# an empty module where no CUDA toolkit built one.
set(text "")
if(PTX)
  file(READ ${PTX} text)
  string(REGEX REPLACE "^(//[^\n]*\n)+\n" "" text "${text}")
  string(REGEX REPLACE "(^|\n)\\.version [0-9.]+\n" "\\1.version 8.5\n" text "${text}")
endif()
file(WRITE ${OUT}.tmp "// Generated from shim/selftest/tc_rt_selftest.cu: the shim's self-test module,
// JIT-compiled by the driver at tc_rt_load.
#include <string_view>

#include \"host/shim_core.h\"

namespace gdc::shim {

namespace {
constexpr char kSelftestPtx[] = R\"ptx(${text})ptx\";
}  // namespace

std::string_view selftest_ptx() { return {kSelftestPtx, sizeof(kSelftestPtx) - 1}; }

}  // namespace gdc::shim
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
