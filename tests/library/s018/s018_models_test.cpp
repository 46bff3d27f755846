// worker_s018 beyond its case tables: partial least squares fits compared
// with scikit-learn PLSRegression(scale=True), NIPALS on a response whose
// iterations never converge, and outputs refused before they are built.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S018_BIN;

class S018Models : public LibrarySuite<kWorker> {};

// The numbers of the first JSON array after `key` in text.
std::vector<double> numbers_after(const std::string& text, std::size_t from) {
  std::vector<double> out;
  const std::size_t open = text.find('[', from);
  const std::size_t close = text.find(']', open);
  const char* p = text.c_str() + open + 1;
  const char* end = text.c_str() + close;
  while (p < end) {
    char* next = nullptr;
    out.push_back(std::strtod(p, &next));
    p = next;
    if (*p == ',') ++p;
  }
  return out;
}

std::string record_of(const std::string& reply) {
  const std::string head = R"({"result":)";
  EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}

const char kData[] = "[1,2,0.5,2,1,1.5,3,4,2.0,4,3,3.5,5,6,3.0,6,5,5.5]";
const char kTargets[] = "[1.2,1.9,3.4,3.9,5.6,6.1]";

// sklearn 1.2.1: PLSRegression(n_components=k, scale=True, max_iter=500,
// tol=1e-12).fit(X, y).predict(X) and .score(X, y).
struct Reference {
  int k;
  std::vector<double> predictions;
  double r2;
};
const Reference kReference[] = {
    {1,
     {1.334377519888183, 1.7533971024975572, 3.4101765257429313, 4.020137157209451, 5.295034482740533,
      6.286877211921346},
     0.9904144675847202},
    {2,
     {1.3790175231026582, 1.6679469330991097, 3.4879028547863298, 3.929729585429115, 5.4438908658236675,
      6.191512237759121},
     0.9932984528571092},
};

TEST_F(S018Models, PlsMatchesScikitLearn) {
  for (const Reference& ref : kReference) {
    const std::string fit = call("pls", "pls_fit",
                                 std::string("[") + kData + ",6,3," + kTargets + "," + std::to_string(ref.k) +
                                     ",500,1e-12]");
    const std::string model = record_of(fit);
    ASSERT_EQ(model.rfind(R"({"__corvane_struct":"PLSResult","v":[)" + std::to_string(ref.k) + ",3,6,", 0), 0u)
        << fit;
    const std::string rows = call("pls", "pls_predict_rows", "[" + model + "," + kData + ",6]");
    const std::vector<double> pred = numbers_after(rows, 0);
    ASSERT_EQ(pred.size(), ref.predictions.size()) << rows;
    for (std::size_t i = 0; i < pred.size(); ++i) EXPECT_NEAR(pred[i], ref.predictions[i], 1e-9) << i;
    const std::string r2 = call("pls", "pls_r2", "[" + model + "," + kData + ",6," + kTargets + "]");
    EXPECT_NEAR(std::strtod(r2.c_str() + 10, nullptr), ref.r2, 1e-9) << r2;
    // One row through pls_predict answers the same as the row list.
    const std::string one = call("pls", "pls_predict", "[" + model + ",[1,2,0.5]]");
    EXPECT_NEAR(std::strtod(one.c_str() + 10, nullptr), ref.predictions[0], 1e-9) << one;
  }
}

// With tol 0 no component converges. Once the response loading repeats bit
// for bit the iterations are periodic, so fits whose iteration caps agree
// modulo every short period (60) answer the same, apart from n_iter.
std::string fit_with_cap(const std::string& cap) {
  return std::string("[") + kData + ",6,3," + kTargets + ",2," + cap + ",0]";
}

TEST_F(S018Models, PlsUnboundedIterationsEndInPhase) {
  const std::string many = call("pls", "pls_fit", fit_with_cap("9223372036854775807"));
  ASSERT_EQ(many.rfind(R"({"result":{"__corvane_struct":"PLSResult","v":[2,3,6,)", 0), 0u) << many;
  const std::string tail = ",[9223372036854775807,9223372036854775807]]}}";
  ASSERT_EQ(many.substr(many.size() - tail.size()), tail);
  const std::string some = call("pls", "pls_fit", fit_with_cap("607"));
  EXPECT_EQ(many.substr(0, many.size() - tail.size()), some.substr(0, some.rfind(",[607,607]]}}")));
  const std::string a = call("pls", "pls_fit", fit_with_cap("50"));
  const std::string b = call("pls", "pls_fit", fit_with_cap("110"));
  EXPECT_EQ(a.substr(0, a.rfind(",[50,50]]}}")), b.substr(0, b.rfind(",[110,110]]}}")));
}

TEST_F(S018Models, WindowOutputBeyondOneReplyIsRefused) {
  std::string values = "[";
  for (int i = 0; i < 10000; ++i) values += (i ? ",1" : "1");
  values += "]";
  // 5,001 windows of 5,000 values, each at least "0.0": 10 + 5001 * (4 * 5000 + 2) + 1 + 1 bytes.
  EXPECT_EQ(call("pipeline", "window", "[" + values + ",5000]"),
            err("result_too_large", "the result would hold at least 100030014 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
  const std::string small = call("pipeline", "window", "[" + values + ",9999]");
  EXPECT_EQ(small.rfind(R"({"result":[[1.0,)", 0), 0u);
}

}  // namespace
}  // namespace vorn::testing
