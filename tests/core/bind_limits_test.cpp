// The binding macros at their limits: a 64-field record round-trips through
// its codec, and a build of 64 modules lists them all in order.
#include <gtest/gtest.h>

#include <string>

#include "core/bind.h"

// Pastes the digits 0 to 7 onto a prefix, so BL_FIELDS8(a) gives a0 to a7 and eight prefixes give
// 64 names.
#define BL_FIELDS8(p) p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7
#define BL_DECL(f) int64_t f = 0;

namespace bind_limits {

struct Wide {
  VORN_FOR_EACH(BL_DECL, BL_FIELDS8(a), BL_FIELDS8(b), BL_FIELDS8(c), BL_FIELDS8(d), BL_FIELDS8(e),
                BL_FIELDS8(f), BL_FIELDS8(g), BL_FIELDS8(h))
};
// The encoded list is positional: a0 must stay first and h7 last for the checks below to hold.
VORN_RECORD(Wide, BL_FIELDS8(a), BL_FIELDS8(b), BL_FIELDS8(c), BL_FIELDS8(d), BL_FIELDS8(e), BL_FIELDS8(f),
            BL_FIELDS8(g), BL_FIELDS8(h))

}  // namespace bind_limits

// Opens namespace vorn::lib itself, so it has to be expanded at global scope; #ns makes the
// module's name match its namespace.
#define BL_MODULE(ns)                                  \
  namespace vorn::lib::ns {                            \
  const Module& module() {                             \
    static const Module m{#ns, {}};                    \
    return m;                                          \
  }                                                    \
  }
VORN_FOR_EACH(BL_MODULE, BL_FIELDS8(m_a), BL_FIELDS8(m_b), BL_FIELDS8(m_c), BL_FIELDS8(m_d), BL_FIELDS8(m_e),
              BL_FIELDS8(m_f), BL_FIELDS8(m_g), BL_FIELDS8(m_h))

#define VORN_BUILD_ID wide_build
#include "worker/build.h"
VORN_BUILD(BL_FIELDS8(m_a), BL_FIELDS8(m_b), BL_FIELDS8(m_c), BL_FIELDS8(m_d), BL_FIELDS8(m_e), BL_FIELDS8(m_f),
           BL_FIELDS8(m_g), BL_FIELDS8(m_h))

namespace {

TEST(BindLimits, RecordOfSixtyFourFields) {
  std::string fields;
  // Each field gets a distinct value, negative up to i = 14 (-2) and positive from i = 15 (5), so
  // swapped or dropped fields show.
  for (int i = 0; i < 64; ++i) fields += (i ? "," : "") + std::to_string(i * 7 - 100);
  const std::string text = R"({"__corvane_struct":"Wide","v":[)" + fields + "]}";
  auto w = vorn::codec::decode<bind_limits::Wide>(text);
  EXPECT_EQ(w.a0, -100);
  EXPECT_EQ(w.h7, 63 * 7 - 100);
  EXPECT_EQ(vorn::codec::encode(w), text);
  // Two values for 64 fields must throw rather than leave the rest at 0.
  EXPECT_THROW(vorn::codec::decode<bind_limits::Wide>(R"({"__corvane_struct":"Wide","v":[1,2]})"), std::exception);
}

TEST(BindLimits, BuildOfSixtyFourModules) {
  const auto& inv = vorn::builds::wide_build::inventory();
  // Fatal checks, because index 63 is read below.
  ASSERT_EQ(inv.modules.size(), 64u);
  ASSERT_EQ(inv.paths.size(), 64u);
  EXPECT_EQ(inv.modules[0]().name, "m_a0");
  EXPECT_EQ(inv.modules[63]().name, "m_h7");
  EXPECT_EQ(inv.paths[63], "m_h7");
}

}  // namespace
