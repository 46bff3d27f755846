// Survival modules on worker_s023 against independent references over
// generated samples: statsmodels (SurvfuncRight, survdiff, PHReg with Efron
// ties, CumIncidenceRight), SciPy (norm.ppf, optimize on the censored
// Weibull and lognormal likelihoods) and NumPy for the Nelson-Aalen sums;
// plus the size limits that a case file cannot spell out.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Checks a worker's survival functions by drawing seeded random samples, sending them as JSON
// calls, and pasting each reply into a Python script that recomputes the same quantities. The
// tests with a Python reference each gather all their trials into one script and hand it to
// compare at the end, so one Python run judges the whole test. The script reads worker results by
// position in the record's "v" list, which ties the indices in the Python text to the worker's
// field order. The life table and size limit tests need no Python and match reply text directly.
constexpr char kWorker[] = WORKER_S023_BIN;
class Survival : public LibrarySuite<kWorker> {};

// The text is valid both as a JSON array and as a Python list, so one string can serve as call
// argument and as script literal.
std::string ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// For JSON only: true and false are not Python names, so scripts take the same flags through ints.
std::string bools(const std::vector<int>& v) {
  std::string s = "[";
  // The std::string around the separator is needed because both operands would otherwise be
  // character pointers, which cannot be added.
  for (std::size_t i = 0; i < v.size(); ++i) s += std::string(i ? "," : "") + (v[i] ? "true" : "false");
  return s + "]";
}

// A Python string literal holding the reply text.
std::string py_text(const std::string& reply) {
  // The raw prefix keeps backslashes in the reply as they are, so json.loads sees the same escapes
  // the worker sent.
  std::string s = "r'''";
  s += reply;
  return s + "'''";
}

// Parallel vectors with one entry per subject. An event of 1 is observed and 0 is censored; the
// cumulative incidence test overwrites these with cause codes 0 to 3.
struct Sample {
  std::vector<double> times;
  std::vector<int> events;
};

// Times rounded to a grid so that ties occur.
Sample sample(std::mt19937_64& rng, std::size_t n, double censor_share, double grid) {
  std::exponential_distribution<double> ex(0.3);
  std::uniform_real_distribution<double> u(0, 1);
  Sample s;
  for (std::size_t i = 0; i < n; ++i) {
    // With grid 0.5 a draw of 1.3 becomes 1.5, while 0.2 rounds to 0 and is lifted to 0.5. No time
    // is ever zero, which the parametric test relies on when it takes logarithms.
    s.times.push_back(std::max(grid, std::round(ex(rng) / grid) * grid));
    // The draw lies in [0, 1), so a censor_share of 0 makes every subject an event.
    s.events.push_back(u(rng) < censor_share ? 0 : 1);
  }
  return s;
}

// The script prints triples "ours reference tolerance"; each is compared
// relative to max(1, |reference|).
void compare(const std::string& script, const std::string& name) {
  const auto v = python_numbers(script, name);
  ASSERT_GT(v.size(), 2u) << "reference script produced nothing";
  ASSERT_EQ(v.size() % 3, 0u);
  // The tolerance is absolute for references below 1 in size and relative above: a reference of 50
  // with 1e-10 allows 5e-9. A tolerance of 0 demands equality.
  for (std::size_t i = 0; i + 2 < v.size(); i += 3)
    EXPECT_NEAR(v[i], v[i + 1], v[i + 2] * std::max(1.0, std::fabs(v[i + 1]))) << "triple " << i / 3;
}

// rec unwraps a reply to its positional field list. out prints through repr, which gives enough
// digits for each double to be read back exactly.
const std::string kPrelude =
    "import json, math\nimport numpy as np\n"
    "def rec(r): return json.loads(r)['result']['v']\n"
    "def out(a, b, tol): print(repr(float(a)), repr(float(b)), tol)\n";

TEST_F(Survival, KaplanMeierNelsonAalenAndLogRankAgreeWithStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(23);
  std::string script = kPrelude +
                       "from statsmodels.duration.survfunc import SurvfuncRight, survdiff\n"
                       "from scipy.stats import norm\n";
  for (int trial = 0; trial < 4; ++trial) {
    // The trials have 30, 55, 80 and 105 subjects. Odd trials use the coarse 0.5 grid, which gives
    // heavy ties; even ones use 0.01, which gives few.
    const Sample s = sample(rng, 30 + 25 * static_cast<std::size_t>(trial), 0.3, trial % 2 ? 0.5 : 0.01);
    const std::string T = json_list(s.times), E = ints(s.events);
    const std::string km = call("survival_analysis.km", "km_fit", "[" + T + "," + E + ",0.95]");
    const std::string na = call("survival_analysis.hazard", "na_fit", "[" + T + "," + E + ",0.9]");
    script += "t=np.array(" + T + ");e=np.array(" + E + ")\n";
    script += "k=rec(" + py_text(km) + ")\nsf=SurvfuncRight(t,e)\n";
    // The event times must match exactly before any value is compared, since the loop that follows
    // pairs both results by index j.
    script += "assert list(sf.surv_times)==k[8]\n";
    // k[13][j] marks whether a standard error is given at that time; without it only the survival
    // probability is compared.
    script += "for j in range(len(k[8])):\n"
              "    out(k[9][j], sf.surv_prob[j], 1e-12)\n"
              "    if k[13][j]: out(k[12][j], sf.surv_prob_se[j], 1e-10)\n";
    script += "a=rec(" + py_text(na) + ")\n";
    // The hazard sums are built from their definition: at each distinct event time, d events among
    // nr still at risk add d/nr to H and d/nr^2 to V. Times 1, 2, 2, all events, give H = 1/3 then
    // 4/3, and V = 1/9 then 11/18. The bounds are taken on the log scale, H*exp(-+z*sqrt(V)/H),
    // and the 0.9 level asked of na_fit is two-sided, hence norm.ppf(0.95).
    script += "ut=np.unique(t[e==1]); nr=np.array([np.sum(t>=x) for x in ut]); d=np.array([np.sum((t==x)&(e==1)) for x in ut])\n"
              "H=np.cumsum(d/nr); V=np.cumsum(d/nr**2); z=norm.ppf(0.95)\n"
              "for j in range(len(ut)):\n"
              "    out(a[8][j], ut[j], 0); out(a[9][j], H[j], 1e-12); out(a[12][j], math.sqrt(V[j]), 1e-12)\n"
              "    out(a[14][j], H[j]*math.exp(-z*math.sqrt(V[j])/H[j]), 1e-8)\n"
              "    out(a[15][j], H[j]*math.exp(z*math.sqrt(V[j])/H[j]), 1e-8)\n";
    // Two groups for the log-rank statistic.
    const Sample g = sample(rng, 40, 0.25, 0.5);
    // This function takes event flags as JSON booleans, unlike km_fit and na_fit, which get 0 and
    // 1.
    const std::string lr = call("survival", "log_rank_statistic",
                                "[" + T + "," + bools(s.events) + "," + json_list(g.times) + "," + bools(g.events) + "]");
    script += "t2=np.array(" + json_list(g.times) + ");e2=np.array(" + ints(g.events) + ")\n";
    // survdiff wants one pooled sample with a group label per subject, so the labels must follow
    // the order of concatenation: zeros for t, then ones for t2.
    script += "chi,_=survdiff(np.concatenate([t,t2]),np.concatenate([e,e2]),np.array([0]*len(t)+[1]*len(t2)))\n";
    script += "out(" + json_number(reply_numbers(lr).at(0)) + ", chi, 1e-9)\n";
  }
  // A two-sided level leaves half the remainder in each tail: 0.95 asks for the 0.975 quantile,
  // about 1.96. The last levels reach far into the tail.
  for (double level : {0.5, 0.8, 0.9, 0.95, 0.99, 0.999, 0.999999}) {
    const std::string z = call("survival_analysis.base", "sa_z_for_confidence", "[" + json_number(level) + "]");
    script += "out(" + json_number(reply_numbers(z).at(0)) + ", norm.ppf(1-(1-" + json_number(level) +
              ")/2), 1.2e-9)\n";
  }
  compare(script, "s023_km_na_statsmodels");
}

TEST_F(Survival, CoxAgreesWithStatsmodelsEfron) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(230);
  std::normal_distribution<double> z(0, 1);
  std::string script = kPrelude + "from statsmodels.duration.hazard_regression import PHReg\n";
  for (int trial = 0; trial < 3; ++trial) {
    // Sizes and covariate counts grow together: 60 by 1, 80 by 2, 100 by 3.
    const std::size_t n = 60 + 20 * static_cast<std::size_t>(trial), p = 1 + static_cast<std::size_t>(trial);
    Sample s = sample(rng, n, 0.3, 0.25);
    std::vector<double> x(n * p);
    for (double& v : x) v = z(rng);
    // Shrinking times by exp(-0.5 x) in the first covariate multiplies the exponential rate by
    // exp(0.5 x), so its coefficient is near 0.5 and the others near 0. x is row-major, so x[i *
    // p] is subject i's first covariate.
    for (std::size_t i = 0; i < n; ++i) s.times[i] = std::max(0.25, s.times[i] * std::exp(-0.5 * x[i * p]));
    // Scaling took the times off the grid, so they are rounded again to quarters to bring back
    // ties: 1.0 with x = 1 becomes 0.607, then 0.5. The floor of 0.25 applied before keeps this
    // from rounding to 0.
    for (double& t : s.times) t = std::round(t * 4) / 4;
    const std::string X = json_list(x), T = json_list(s.times), E = ints(s.events);
    const std::string fit = call("survival_analysis.cox", "cox_fit",
                                 "[" + X + "," + std::to_string(n) + "," + std::to_string(p) + "," + T + "," + E + ",100,1e-10]");
    script += "X=np.array(" + X + ").reshape(" + std::to_string(n) + "," + std::to_string(p) + ");t=np.array(" + T +
              ");e=np.array(" + E + ")\n";
    script += "f=rec(" + py_text(fit) + ")\nassert f[0]==0, f[0]\n";
    // Coefficients, standard errors and the log likelihoods at the fit and at zero are compared.
    // The fitted likelihood is evaluated at the reference's own coefficients, so f[13] is checked
    // independently of f[7].
    script += "m=PHReg(t,X,status=e,ties='efron'); r=m.fit(method='newton',maxiter=200,tol=1e-14,disp=0)\n"
              "for j in range(" + std::to_string(p) + "):\n"
              "    out(f[7][j], r.params[j], 1e-7); out(f[8][j], r.bse[j], 1e-6)\n"
              "out(f[13], m.loglike(r.params), 1e-10); out(f[14], m.loglike(np.zeros(" + std::to_string(p) + ")), 1e-12)\n";
  }
  // Three events at distinct times: the null log partial likelihood is -ln 6;
  // two tied earliest events among four contribute -ln 4 - ln 3 under Efron.
  const std::string a = call("survival_analysis.cox", "cox_fit", "[[1,3,2],3,1,[1,2,3],[1,1,1],50,1e-9]");
  const std::string b = call("survival_analysis.cox", "cox_fit", "[[1,3,2,5],4,1,[1,1,2,3],[1,1,1,0],50,1e-9]");
  script += "out(rec(" + py_text(a) + ")[14], -math.log(6), 1e-14)\n";
  // With all coefficients zero every subject weighs 1. The two tied events have denominators 4 and
  // 4 - 2/2 = 3, and the event at time 2 has two subjects left at risk, which adds the -ln 2. The
  // censored subject counts only in the risk sets.
  script += "out(rec(" + py_text(b) + ")[14], -math.log(4)-math.log(3)-math.log(2), 1e-14)\n";
  script += "out(rec(" + py_text(b) + ")[14], PHReg(np.array([1,1,2,3.]),np.array([[1],[3],[2],[5.]]),status=np.array([1,1,1,0]),ties='efron').loglike(np.zeros(1)), 1e-14)\n";
  compare(script, "s023_cox_statsmodels");
}

TEST_F(Survival, ParametricFitsMaximiseTheirLikelihoods) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(2301);
  // sf is built on a polynomial approximation of erf, and the censored terms of the lognormal
  // likelihood go through it. Using math.erf here would change the function the reference
  // maximises, and the last comparison allows only 1e-8.
  std::string script = kPrelude +
                       "from scipy.optimize import minimize\n"
                       "def erf_as(x):\n"
                       "    t=1/(1+0.3275911*abs(x)); y=1-(((((1.061405429*t-1.453152027)*t)+1.421413741)*t-0.284496736)*t+0.254829592)*t*math.exp(-x*x)\n"
                       "    return y if x>=0 else -y\n"
                       "def sf(z): return 1-0.5*(1+erf_as(z/math.sqrt(2)))\n";
  for (int trial = 0; trial < 3; ++trial) {
    Sample s = sample(rng, 40 + 20 * static_cast<std::size_t>(trial), 0.25, 0.001);
    const std::string T = json_list(s.times), E = ints(s.events);
    const std::string w = call("survival_analysis.parametric", "weibull_mle", "[" + T + "," + E + ",500,1e-12]");
    const std::string l = call("survival_analysis.parametric", "lognormal_mle", "[" + T + "," + E + ",500,1e-12]");
    script += "t=np.array(" + T + ");e=np.array(" + E + ");y=np.log(t)\n";
    script += "w=rec(" + py_text(w) + ")\nassert w[0]==0\n";
    // The search runs over log k and log lam, which keeps both positive without bounds. Events add
    // their log density, and every subject, censored or not, subtracts (t/lam)^k. Starting 0.1
    // away from the worker's answer on each axis makes the minimiser find its own way to the
    // optimum, so an answer that is not a maximum shows up as a difference.
    script += "def nw(q):\n"
              "    k,lam=math.exp(q[0]),math.exp(q[1]); u=(t/lam)**k\n"
              "    return -(np.sum(e*(math.log(k)-math.log(lam)+(k-1)*(np.log(t)-math.log(lam))))-np.sum(u))\n"
              "r=minimize(nw,[math.log(w[6])+0.1,math.log(w[7])-0.1],method='Nelder-Mead',options={'xatol':1e-12,'fatol':1e-14,'maxiter':20000})\n"
              "out(w[6], math.exp(r.x[0]), 1e-6); out(w[7], math.exp(r.x[1]), 1e-6); out(w[8], -r.fun, 1e-10)\n";
    script += "g=rec(" + py_text(l) + ")\nassert g[0]==0\n";
    // Only the spread is searched as a logarithm, since mu may be negative. The -y term comes from
    // the density being in t and not in log t; leaving it out would shift g[9] but not the fitted
    // parameters.
    script += "def nl(q):\n"
              "    mu,s=q[0],math.exp(q[1]); z=(y-mu)/s\n"
              "    ll=np.sum(np.where(e==1,-y-math.log(s)-0.5*math.log(2*math.pi)-z*z/2,0.0))\n"
              "    ll+=sum(math.log(sf(zi)) for zi,ei in zip(z,e) if ei==0)\n"
              "    return -ll\n"
              "r=minimize(nl,[g[7]+0.1,math.log(g[8])-0.1],method='Nelder-Mead',options={'xatol':1e-12,'fatol':1e-14,'maxiter':20000})\n"
              "out(g[7], r.x[0], 1e-5); out(g[8], math.exp(r.x[1]), 1e-5); out(g[9], -r.fun, 1e-8)\n";
  }
  compare(script, "s023_parametric_scipy");
}

TEST_F(Survival, CumulativeIncidenceAgreesWithStatsmodelsAndPartitionsOne) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(2302);
  std::uniform_int_distribution<int> cause(0, 3);
  std::string script = kPrelude + "from statsmodels.duration.survfunc import CumIncidenceRight\n";
  for (int trial = 0; trial < 3; ++trial) {
    Sample s = sample(rng, 50 + 30 * static_cast<std::size_t>(trial), 0.0, 0.5);
    // Replaces the all-event flags with a cause: 0 is censored, 1 to 3 are the competing causes.
    for (int& c : s.events) c = cause(rng);
    const std::string T = json_list(s.times), C = ints(s.events);
    const std::string fit = call("survival_analysis.competing", "cif_fit", "[" + T + "," + C + ",3]");
    script += "t=np.array(" + T + ");c=np.array(" + C + ")\nf=rec(" + py_text(fit) + ")\nassert f[0]==0\n";
    // f[14] is flat with one block of J values per cause: with J = 10, the third cause at j = 4 is
    // element 24. Reference times are looked up by value because the two time lists need not share
    // indices. The last loop checks that overall survival and the three incidences add up to 1 at
    // each time.
    script += "J=f[5]; ci=CumIncidenceRight(t,c)\n"
              "for k in range(3):\n"
              "    for j in range(J):\n"
              "        i=int(np.searchsorted(ci.times,f[9][j]))\n"
              "        out(f[14][k*J+j], ci.cinc[k][i], 1e-12)\n"
              "for j in range(J): out(f[12][j]+sum(f[14][k*J+j] for k in range(3)), 1.0, 1e-13)\n";
  }
  compare(script, "s023_cif_statsmodels");
}

// A life table has a row of four values per break: 3,728,270 breaks could
// not fit one reply and are refused before any row is counted.
// {"result": and the rows "[0.0,0.0,0.0,0.0]" with their commas and the
// brackets: 10 + 3728270 * 18 + 1 bytes.
TEST_F(Survival, LifeTablesThatCannotFitAreRefusedFirst) {
  // A row takes 17 characters, so 3,728,270 rows, the commas between them, two brackets, the
  // 10-byte opening and the closing brace make 67,108,872 bytes, 8 over the cap. One break fewer
  // would come to 67,108,854 and fit.
  std::string breaks = "[0";
  for (int i = 1; i < 3728270; ++i) breaks += ",0";
  breaks += "]";
  EXPECT_EQ(call("survival", "life_table", "[[],[]," + breaks + "]"),
            err("result_too_large",
                "the result would hold at least 67108872 bytes; a reply may hold at most 67108864 (the transport "
                "frame cap is 64 MB) -- ask for a smaller result"));
}

TEST_F(Survival, SizeLimits) {
  // 2^20 + 1 subjects: too many, unless the codes' count differs first.
  std::string times = "[1", codes = "[1";
  for (int i = 0; i < (1 << 20); ++i) {
    times += ",1";
    codes += ",0";
  }
  times += "]";
  codes += "]";
  EXPECT_EQ(call("survival_analysis.base", "sa_validate_observations", "[" + times + "," + codes + "]"), ok("902"));
  // A count mismatch is reported as 901 even though the times are also too many, which fixes the
  // order of the two checks.
  EXPECT_EQ(call("survival_analysis.base", "sa_validate_observations", "[" + times + ",[1]]"), ok("901"));
  // More than 2^20 query times, even when the other arguments are invalid.
  std::string queries = "[0";
  for (int i = 0; i < (1 << 20); ++i) queries += ",0";
  queries += "]";
  EXPECT_EQ(call("survival_analysis.km", "km_survival_at", "[[1,2],[1,0]," + queries + "]"),
            ok(R"({"__corvane_struct":"KMLookup","v":[926,0,0.0,0,[],[],[]]})"));
  // Here the codes outnumber the times, the cause count is 0 and the cause is 9, yet the reply is
  // still 926: the query limit is tested first.
  EXPECT_EQ(call("survival_analysis.competing", "cif_at_time", "[[],[1],0,9," + queries + "]"),
            ok(R"({"__corvane_struct":"CIFAtTime","v":[926,0,0,0.0,0,[],[],[]]})"));
  // The classic smoothed hazard visits every subject per event time: a grid
  // of 130,000 event times over 130,000 subjects is ten times the call's
  // work budget, refused before any of it.
  std::string many = "[1", flags = "[true";
  // Distinct times that are all events make the number of event times equal the number of
  // subjects, so the grid is 130,000 squared, or 1.69e10 visits.
  for (int i = 2; i <= 130000; ++i) {
    many += "," + std::to_string(i);
    flags += ",true";
  }
  many += "]";
  flags += "]";
  EXPECT_EQ(call("survival", "hazard_rate", "[" + many + "," + flags + ",1]"), generic("survival", "hazard_rate"));
  // Cox work budget: max_iter * n * p * (p + 12) must stay within 2^30.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> z(0, 1);
  auto cox = [&](std::size_t n) {
    std::vector<double> x(n * 64), t(n);
    for (double& v : x) v = z(rng);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i + 1);
    std::vector<int> e(n, 1);
    return call("survival_analysis.cox", "cox_fit",
                "[" + json_list(x) + "," + std::to_string(n) + ",64," + json_list(t) + "," + ints(e) + ",500,1e-6]");
  };
  // With 500 iterations and 64 covariates the product is 2,432,000 per subject: 1000 subjects give
  // 2.43e9, above 2^30 (about 1.07e9), while 100 give 2.43e8. The second check only shows that the
  // call was not refused with 925, not that the fit converged.
  EXPECT_EQ(cox(1000).rfind(R"({"result":{"__corvane_struct":"CoxFit","v":[925,)", 0), 0u);
  EXPECT_EQ(cox(100).rfind(R"({"result":{"__corvane_struct":"CoxFit","v":[925,)", 0), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
