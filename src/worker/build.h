// A worker build's inventory of library modules, by their C++ namespace under
// vorn::lib (dots become ::):
//
//   VORN_BUILD(serialization::msgpack, set_ops, sketch)
//
// defines vorn::builds::<id>::inventory(), <id> coming from the build
// (VORN_BUILD_ID=s021, say). src/builds/main.cpp makes it a worker;
// src/builds/all.h lists every build for tools that need all of them.
#pragma once
#include "core/foreach.h"
#include "worker/library_router.h"

#ifndef VORN_BUILD_ID
#error "VORN_BUILD_ID names the build (s000 ... s026)"
#endif

#define VORN_BUILD_DECLARE(ns)         \
  namespace vorn::lib::ns {            \
  const ::vorn::lib::Module& module(); \
  }
#define VORN_BUILD_REF(ns) &::vorn::lib::ns::module,
#define VORN_BUILD_PATH(ns) #ns,

#define VORN_BUILD(...)                                                                         \
  VORN_FOR_EACH(VORN_BUILD_DECLARE, __VA_ARGS__)                                                \
  namespace vorn::builds::VORN_BUILD_ID {                                                       \
  const ::vorn::worker::Inventory& inventory() {                                                \
    static const ::vorn::worker::Inventory inv{{VORN_FOR_EACH(VORN_BUILD_REF, __VA_ARGS__)},    \
                                               {VORN_FOR_EACH(VORN_BUILD_PATH, __VA_ARGS__)}}; \
    return inv;                                                                                 \
  }                                                                                             \
  }
