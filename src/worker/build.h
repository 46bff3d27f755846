// A worker build: its inventory of library modules and its entry point.
//
//   VORN_BUILD(serialization::msgpack, set_ops, sketch)
//
// names modules by their C++ namespace under vorn::lib (dots become ::).
#pragma once
#include "worker/entry.h"
#include "worker/library_router.h"

#define VORN_BUILD_PARENS ()
#define VORN_BUILD_EXPAND(...) VORN_BUILD_EXPAND3(VORN_BUILD_EXPAND3(VORN_BUILD_EXPAND3(__VA_ARGS__)))
#define VORN_BUILD_EXPAND3(...) VORN_BUILD_EXPAND2(VORN_BUILD_EXPAND2(VORN_BUILD_EXPAND2(__VA_ARGS__)))
#define VORN_BUILD_EXPAND2(...) VORN_BUILD_EXPAND1(VORN_BUILD_EXPAND1(VORN_BUILD_EXPAND1(__VA_ARGS__)))
#define VORN_BUILD_EXPAND1(...) __VA_ARGS__
#define VORN_BUILD_FOR_EACH(m, ...) __VA_OPT__(VORN_BUILD_EXPAND(VORN_BUILD_STEP(m, __VA_ARGS__)))
#define VORN_BUILD_STEP(m, a, ...) m(a) __VA_OPT__(VORN_BUILD_AGAIN VORN_BUILD_PARENS(m, __VA_ARGS__))
#define VORN_BUILD_AGAIN() VORN_BUILD_STEP

#define VORN_BUILD_DECLARE(ns) \
  namespace vorn::lib::ns {    \
  const ::vorn::lib::Module& module(); \
  }
#define VORN_BUILD_REF(ns) &::vorn::lib::ns::module,

#define VORN_BUILD(...)                                                           \
  VORN_BUILD_FOR_EACH(VORN_BUILD_DECLARE, __VA_ARGS__)                            \
  int main(int argc, char** argv) {                                               \
    static const ::vorn::worker::Inventory inventory{{VORN_BUILD_FOR_EACH(VORN_BUILD_REF, __VA_ARGS__)}}; \
    return ::vorn::worker::worker_main(argc, argv, inventory);                    \
  }
