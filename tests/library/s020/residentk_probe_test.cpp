// The device probe behind its device-layer interface: the name length, the
// context and string hand-backs, and the probe module's device-present
// answers, with a fake layer in place of the CUDA driver.
#include <dlfcn.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/bind.h"
#include "library/accel/probe.h"

namespace vorn::lib::residentk::probe {
// Declared here by hand so that probe_call can pass the module straight to lib::dispatch.
const Module& module();
}

namespace vorn::testing {
namespace {

using lib::accel::DeviceContexts;

// Plays the device layer with one fake context, the address of its own token_, and one name
// pointer. Each release checks that it gets back exactly what was handed out, and the counters let
// a test compare openings with releases.
class FakeLayer final : public DeviceContexts {
 public:
  explicit FakeLayer(const char* name, bool opens = true) : name_(name), opens_(opens) {}
  void* create_context(std::string_view api, int64_t device) override {
    ++created;
    last_api = std::string(api);
    last_device = device;
    // A fake that does not open has already counted the attempt, so created becomes 1 even though
    // the caller gets null.
    return opens_ ? &token_ : nullptr;
  }
  const char* device_name(void* context) override {
    EXPECT_EQ(context, &token_);
    return name_;
  }
  void release_string(const char* text) override {
    // Both sides are const char*, so this compares addresses and not text: the very pointer that
    // device_name returned has to come back, not a copy of the string.
    EXPECT_EQ(text, name_);
    ++strings_released;
  }
  void release_context(void* context) override {
    EXPECT_EQ(context, &token_);
    ++contexts_released;
  }
  int created = 0, strings_released = 0, contexts_released = 0;
  std::string last_api;
  int64_t last_device = -1;

 private:
  const char* name_;
  bool opens_;
  int token_ = 0;
};

// Installs a layer for one test.
class Installed {
 public:
  // Declare the layer before this object. Locals are destroyed in reverse order, so the null goes
  // in before the layer itself dies.
  explicit Installed(DeviceContexts& layer) { lib::accel::set_device_contexts(&layer); }
  ~Installed() { lib::accel::set_device_contexts(nullptr); }
};

// Dispatches inside the test process, which is why a layer set through Installed takes effect
// here. The arguments and the reply are JSON text.
std::string probe_call(std::string_view function, std::string_view args) {
  return lib::dispatch(lib::residentk::probe::module(), function, args);
}

TEST(AccelProbe, NameLengthInBytesAndEverythingHandedBack) {
  FakeLayer gpu("NVIDIA H100 80GB HBM3");
  EXPECT_EQ(lib::accel::accel_device_name_len(gpu), 21);
  EXPECT_EQ(gpu.last_api, "cuda");
  EXPECT_EQ(gpu.last_device, 0);
  EXPECT_EQ(gpu.created, 1);
  EXPECT_EQ(gpu.strings_released, 1);
  EXPECT_EQ(gpu.contexts_released, 1);
  FakeLayer multibyte("G\xC3\xA9n\xC3\xA9rique");  // bytes, not characters
  // Nine characters, two of them two bytes long in UTF-8, make 7 + 2 * 2 = 11.
  EXPECT_EQ(lib::accel::accel_device_name_len(multibyte), 11);
}

TEST(AccelProbe, NoContextAnswersZeroAndReleasesNothing) {
  FakeLayer none("unused", /*opens=*/false);
  EXPECT_EQ(lib::accel::accel_device_name_len(none), 0);
  EXPECT_EQ(none.created, 1);
  EXPECT_EQ(none.strings_released, 0);
  EXPECT_EQ(none.contexts_released, 0);
}

TEST(AccelProbe, MissingNameIsZeroAndTheContextIsStillReleased) {
  // Null and "" both give length 0 but differ in ownership: a null name has nothing to hand back,
  // while an empty one is still a string that must be released.
  FakeLayer nameless(nullptr);
  EXPECT_EQ(lib::accel::accel_device_name_len(nameless), 0);
  EXPECT_EQ(nameless.strings_released, 0);
  EXPECT_EQ(nameless.contexts_released, 1);
  FakeLayer empty("");
  EXPECT_EQ(lib::accel::accel_device_name_len(empty), 0);
  EXPECT_EQ(empty.strings_released, 1);
  EXPECT_EQ(empty.contexts_released, 1);
}

TEST(AccelProbe, DriverLayerWithoutADriverAnswersZero) {
  // RTLD_NOLOAD only finds a library that is already in the process; the second call tries to load
  // it. Both have to fail before the test may expect the answer for a machine without a driver.
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!driver) driver = dlopen("libcuda.so.1", RTLD_LAZY);
  if (driver) GTEST_SKIP() << "a CUDA driver is installed here";
  EXPECT_EQ(lib::accel::accel_device_name_len(), 0);
  EXPECT_EQ(probe_call("resident_available", "[]"), R"({"result":false})");
}

TEST(ResidentProbe, DevicePresentFitsWithStatus600) {
  FakeLayer gpu("Fake GPU");
  Installed in_place(gpu);
  EXPECT_EQ(probe_call("resident_available", "[]"), R"({"result":true})");
  EXPECT_EQ(probe_call("resident_session_probe", "[1024,16,8,64,3072,28,151936]"),
            R"({"result":{"__corvane_struct":"ResidentProbe","v":[true,true,true,171,522646016,600]}})");
  // Only the first, second and fourth arguments differ from the call above, and only the fifth
  // value of the reply moves with them.
  EXPECT_EQ(probe_call("resident_session_probe", "[3072,24,8,128,3072,28,151936]"),
            R"({"result":{"__corvane_struct":"ResidentProbe","v":[true,true,true,171,1993656320,600]}})");
  // Three calls, three contexts: the fake is asked anew by the availability check and by both
  // session probes.
  EXPECT_EQ(gpu.created, 3);
  EXPECT_EQ(gpu.contexts_released, 3);
}

TEST(ResidentProbe, GeometryThatDoesNotFitAsksNoDevice) {
  FakeLayer gpu("Fake GPU");
  Installed in_place(gpu);
  // The fitting calls have a fourth argument equal to the first divided by the second (1024 / 16 =
  // 64, 3072 / 24 = 128). Here it is 96 for the same 1024 and 16, and the status is 603.
  EXPECT_EQ(probe_call("resident_session_probe", "[1024,16,8,96,3072,28,151936]"),
            R"({"result":{"__corvane_struct":"ResidentProbe","v":[true,false,false,0,0,603]}})");
  EXPECT_EQ(probe_call("resident_session_probe", "[1024,16,8,64,3072,129,151936]"),
            R"({"result":{"__corvane_struct":"ResidentProbe","v":[true,false,false,0,0,605]}})");
  EXPECT_EQ(probe_call("resident_gpu_kernels_compiled", "[]"), R"({"result":true})");
  EXPECT_EQ(gpu.created, 0);
}

TEST(ResidentProbe, DeviceWithoutANameIsNotAvailable) {
  FakeLayer nameless(nullptr);
  Installed in_place(nameless);
  EXPECT_EQ(probe_call("resident_available", "[]"), R"({"result":false})");
  // The geometry still fits, so 171 and 522646016 stay as they are with a named device. The status
  // 605 also occurs for a geometry that does not fit; the second flag tells the two apart, true
  // here and false there.
  EXPECT_EQ(probe_call("resident_session_probe", "[1024,16,8,64,3072,28,151936]"),
            R"({"result":{"__corvane_struct":"ResidentProbe","v":[true,true,false,171,522646016,605]}})");
  EXPECT_EQ(nameless.contexts_released, 2);
}

}  // namespace
}  // namespace vorn::testing
