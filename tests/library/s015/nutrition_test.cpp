// nutrition end to end on worker_s015.
#include <gtest/gtest.h>

#include "s015_worker.h"

namespace {

constexpr const char* M = "nutrition";

TEST(Nutrition, Formulas) {
  // A single result that is not finite, such as bmi with height 0, expects non_finite, whereas an
  // overflow inside a list result, as in macro_split, expects failed. Booleans are not converted:
  // 1 and "true" are refused like the malformed True. An argument of 1e999 exceeds the range of a
  // double and fails too.
  s015::expect_replies(
      M, {
             {"bmi", "[70,1.75]", s015::ok("22.857142857142858")},
             {"bmi", "[70,0]", s015::non_finite(M, "bmi")},
             {"bmi_category", "[18.5]", s015::ok("1")},
             {"bmi_category", "[18.49]", s015::ok("0")},
             {"bmi_category", "[25]", s015::ok("2")},
             {"bmi_category", "[30]", s015::ok("3")},
             {"bmi_category", "[-3]", s015::ok("0")},
             {"bmr_mifflin", "[70,175,30,true]", s015::ok("1648.75")},
             {"bmr_mifflin", "[70,175,30,false]", s015::ok("1482.75")},
             {"bmr_mifflin", "[70,175,30,1]", s015::failed(M, "bmr_mifflin")},
             {"bmr_mifflin", R"([70,175,30,"true"])", s015::failed(M, "bmr_mifflin")},
             {"bmr_mifflin", "[70,175,30,True]", s015::failed(M, "bmr_mifflin")},
             {"tdee", "[1648.75,1.55]", s015::ok("2555.5625")},
             {"caloric_deficit", "[123,0.5]", s015::ok("550.0")},
             {"caloric_deficit", "[-4,1]", s015::ok("1100.0")},
             {"caloric_deficit", "[1e999,1]", s015::failed(M, "caloric_deficit")},
             {"macro_split", "[2000,0.3,0.3]", s015::ok("[150.0,66.66666666666667,199.99999999999997]")},
             {"macro_split", "[2000,0.25,0.3]", s015::ok("[125.0,66.66666666666667,225.0]")},
             {"macro_split", "[1e308,1e308,0.3]", s015::failed(M, "macro_split")},
             {"ideal_body_weight", "[152.4,true]", s015::ok("50.0")},
             {"ideal_body_weight", "[180,true]", s015::ok("74.99212598425197")},
             {"ideal_body_weight", "[180,false]", s015::ok("70.49212598425197")},
             {"body_fat_estimate", "[25,40,true]", s015::ok("23.0")},
             {"body_fat_estimate", "[25,40,false]", s015::ok("33.800000000000004")},
             {"water_intake", "[70]", s015::ok("2.31")},
             {"heart_rate_max", "[30]", s015::ok("190")},
             {"heart_rate_max", "[-10]", s015::ok("230")},
             {"target_heart_rate", "[190,0.5,0.85]", s015::ok("[95.0,161.5]")},
             {"target_heart_rate", "[190,1e308,2]", s015::failed(M, "target_heart_rate")},
             {"vo2max_estimate", "[60,190]", s015::ok("48.45")},
             {"vo2max_estimate", "[0,190]", s015::non_finite(M, "vo2max_estimate")},
             {"vo2max_estimate", "[0,0]", s015::non_finite(M, "vo2max_estimate")},
         });
}

TEST(Nutrition, DispatcherReplies) {
  // The arity helper takes the expected count as text and the received count as a number: one
  // argument for bmi is "2" against 1. An unregistered name with an empty list gets the
  // unknown-function reply, not an arity one.
  s015::expect_replies(M, {
                              {"bmi", "[70]", s015::arity(M, "bmi", "2", 1)},
                              {"bmr_mifflin", "[70,175,30]", s015::arity(M, "bmr_mifflin", "4", 3)},
                              {"macro_split", "[1,2]", s015::arity(M, "macro_split", "3", 2)},
                              {"heart_rate_max", "[]", s015::arity(M, "heart_rate_max", "1", 0)},
                              {"protein", "[]", s015::unknown(M, "protein")},
                          });
}

}  // namespace
