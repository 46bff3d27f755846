// seq_nn and seq2_trainer on worker_s020 over generated inputs: the cells'
// and the trainer's gradients against NumPy central differences of their
// forward passes, and the trainer's forward pass, gradient and training bit
// for bit against the model in tests/oracles/s020_sequence_trainer.py at
// sizes that use the 8-wide blocks, for several worker counts and both
// kernel builds.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S020_BIN;
class SequenceModels : public LibrarySuite<kWorker> {};

// The lists inside the "v" array of a record reply whose fields are all
// List[Float64]; empty when the reply is not such a record.
std::vector<std::vector<double>> record_lists(const std::string& reply) {
  // Parsing stops at the first field that does not open with a bracket. A record with a scalar in
  // it therefore gives too few lists, which the size checks of the callers catch.
  std::vector<std::vector<double>> out;
  const std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 5;
  while (*p == '[') {
    ++p;
    out.emplace_back();
    while (*p != ']') {
      char* end = nullptr;
      out.back().push_back(std::strtod(p, &end));
      p = end;
      if (*p == ',') ++p;
    }
    ++p;
    if (*p == ',') ++p;
  }
  return out;
}

// Takes its values from the caller's generator, so the order of the calls fixes the data: adding
// or moving one changes every array drawn after it.
std::vector<double> uniform(std::mt19937_64& rng, std::size_t n, double scale) {
  std::uniform_real_distribution<double> u(-scale, scale);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

// Reference forward passes. The LSTM weights are stacked in blocks of H rows, in the order input
// gate, forget gate, candidate, output gate; with H = 3 the forget gate is rows 3 to 5. In the GRU
// the order is reset, update, candidate, the reset gate scales h before U is applied, and z weighs
// the old state. fd moves one element at a time up and down by eps, on copies, so the arguments
// stay unchanged between differences.
const char kCells[] = R"(
def sig(x): return 1.0 / (1.0 + np.exp(-x))
def lstm(x, h, c, W, U, b, H):
    a = W.reshape(4 * H, -1) @ x + U.reshape(4 * H, H) @ h + b
    i, f, g, o = sig(a[:H]), sig(a[H:2*H]), np.tanh(a[2*H:3*H]), sig(a[3*H:])
    c2 = f * c + i * g
    return o * np.tanh(c2), c2
def gru(x, h, W, U, b, H):
    W = W.reshape(3 * H, -1); U = U.reshape(3 * H, H)
    r = sig(W[:H] @ x + U[:H] @ h + b[:H]); z = sig(W[H:2*H] @ x + U[H:2*H] @ h + b[H:2*H])
    n = np.tanh(W[2*H:] @ x + U[2*H:] @ (r * h) + b[2*H:])
    return z * h + (1 - z) * n
def fd(f, args, k, eps=1e-6):
    out = []
    for j in range(args[k].size):
        up = [a.copy() for a in args]; dn = [a.copy() for a in args]
        up[k][j] += eps; dn[k][j] -= eps
        out.append((f(*up) - f(*dn)) / (2 * eps))
    return out
)";

// The explicit dtype keeps the array in floating point whatever the numbers look like in print;
// adding 1e-6 in place to an integer array would fail.
std::string np_array(const std::vector<double>& v) { return "np.array(" + json_list(v) + ", dtype=float)"; }

TEST_F(SequenceModels, CellGradientsMatchCentralDifferences) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(20);
  const std::size_t H = 3, I = 4;
  // Declarators are initialised from left to right, so the draws have a fixed order. Sizes for H =
  // 3 and I = 4: W has 48 elements, U 36 and b 12.
  const auto x = uniform(rng, I, 1), h = uniform(rng, H, 1), c = uniform(rng, H, 1), W = uniform(rng, 4 * H * I, 0.8),
             U = uniform(rng, 4 * H * H, 0.8), b = uniform(rng, 4 * H, 0.5), dh = uniform(rng, H, 1),
             dc = uniform(rng, H, 1);
  const std::string common = json_list(x) + "," + json_list(h) + ",";
  const std::string state = call("seq_nn", "lstm_cell_forward",
                                 "[" + common + json_list(c) + "," + json_list(W) + "," + json_list(U) + "," +
                                     json_list(b) + ",3]");
  ASSERT_EQ(record_lists(state).size(), 7u) << state;
  // Cuts the record out of the reply: {"result": is 10 characters long and one closing brace goes
  // at the end, 11 in all. The whole record then serves as the state argument of the backward
  // call.
  const std::string state_arg = state.substr(10, state.size() - 11);
  // dh and dc are the gradients with respect to the two outputs. The bias is not an argument:
  // given the state of the forward pass, the gradients do not need its value, and db is still
  // returned.
  const auto grads = record_lists(call("seq_nn", "lstm_cell_backward",
                                       "[" + json_list(dh) + "," + json_list(dc) + "," + state_arg + "," + common +
                                           json_list(c) + "," + json_list(W) + "," + json_list(U) + ",3]"));
  ASSERT_EQ(grads.size(), 6u);

  // The GRU has three blocks where the LSTM has four, so W, U and b have 36, 27 and 9 elements.
  const auto Wg = uniform(rng, 3 * H * I, 0.8), Ug = uniform(rng, 3 * H * H, 0.8), bg = uniform(rng, 3 * H, 0.5);
  const std::string gstate =
      call("seq_nn", "gru_cell_forward",
           "[" + common + json_list(Wg) + "," + json_list(Ug) + "," + json_list(bg) + ",3]");
  ASSERT_EQ(record_lists(gstate).size(), 5u) << gstate;
  const auto ggrads = record_lists(call("seq_nn", "gru_cell_backward",
                                        "[" + json_list(dh) + "," + gstate.substr(10, gstate.size() - 11) + "," +
                                            common + json_list(Wg) + "," + json_list(Ug) + ",3]"));
  ASSERT_EQ(ggrads.size(), 5u);

  std::string script = kCells;
  script += "x,h,c,W,U,b,dh,dc=" + np_array(x) + "," + np_array(h) + "," + np_array(c) + "," + np_array(W) + "," +
            np_array(U) + "," + np_array(b) + "," + np_array(dh) + "," + np_array(dc) + "\n";
  // The backward call returns the gradient of dh . h' + dc . c', so this scalar is the function to
  // difference; the GRU below has only the dh part.
  script += "L=lambda x,h,c,W,U,b: (lambda r: dh @ r[0] + dc @ r[1])(lstm(x,h,c,W,U,b,3))\n";
  script += "for k in range(6):\n  for v in fd(L,[x,h,c,W,U,b],k): print(repr(float(v)))\n";
  script += "Wg,Ug,bg=" + np_array(Wg) + "," + np_array(Ug) + "," + np_array(bg) + "\n";
  script += "G=lambda x,h,W,U,b: dh @ gru(x,h,W,U,b,3)\n";
  script += "for k in range(5):\n  for v in fd(G,[x,h,Wg,Ug,bg],k): print(repr(float(v)))\n";
  const std::vector<double> ref = numpy_numbers(script, "s020_cell_differences");
  // LSTM order of the differences: x, h_prev, c_prev, W, U, b; of the grads:
  // dx, dh_prev, dc_prev, dW, dU, db.
  std::size_t at = 0;
  // Compares one gradient with the next stretch of the reference and moves on. The bound is
  // checked first because a subspan past the end is undefined. A failed ASSERT leaves only the
  // lambda, not the test.
  const auto expect_next = [&](const std::vector<double>& grad, const std::string& what) {
    ASSERT_LE(at + grad.size(), ref.size()) << what;
    expect_close_mixed(grad, std::span(ref).subspan(at, grad.size()), 1e-7, what);
    at += grad.size();
  };
  const char* lstm_names[] = {"dx", "dh_prev", "dc_prev", "dW", "dU", "db"};
  for (std::size_t k = 0; k < 6; ++k) expect_next(grads[k], std::string("lstm ") + lstm_names[k]);
  const char* gru_names[] = {"dx", "dh_prev", "dW", "dU", "db"};
  for (std::size_t k = 0; k < 5; ++k) expect_next(ggrads[k], std::string("gru ") + gru_names[k]);
  // Nothing may be left over: the LSTM has 4 + 3 + 3 + 48 + 36 + 12 = 106 differences and the GRU
  // 4 + 3 + 36 + 27 + 9 = 79, so 185 in total.
  EXPECT_EQ(at, ref.size());
}

// Reference loss over one flat parameter vector: two stacked LSTM layers, a ReLU layer on the last
// state of the second, a linear output and the mean squared error. The block list sets the order
// in which w is cut up, so it has to match the order of seq2_export. For I = 2, H = 3 and D = 4
// the blocks add up to 177 numbers. Every sample starts from zero states, and xs runs by sample,
// then step, then feature.
const char kTrainer[] = R"(
def sig(x): return 1.0 / (1.0 + np.exp(-x))
def cell(W, U, b, x, h, c, H):
    a = W @ x + b + U @ h
    c2 = sig(a[H:2*H]) * c + sig(a[:H]) * np.tanh(a[2*H:3*H])
    return sig(a[3*H:]) * np.tanh(c2), c2
def loss(w, xs, ys, I, H, D, T):
    o = 0; blocks = []
    for n in [4*H*I, 4*H*H, 4*H, 4*H*H, 4*H*H, 4*H, D*H, D, D, 1]:
        blocks.append(w[o:o + n]); o += n
    W1, U1, b1, W2, U2, b2, dW, db, hw, hb = blocks
    W1 = W1.reshape(4*H, I); U1 = U1.reshape(4*H, H); W2 = W2.reshape(4*H, H); U2 = U2.reshape(4*H, H)
    dW = dW.reshape(D, H); e = 0.0
    for s in range(len(ys)):
        h1 = c1 = h2 = c2 = np.zeros(H)
        for t in range(T):
            h1, c1 = cell(W1, U1, b1, xs[(s*T + t)*I:(s*T + t + 1)*I], h1, c1, H)
            h2, c2 = cell(W2, U2, b2, h1, h2, c2, H)
        y = hw @ np.maximum(dW @ h2 + db, 0) + hb[0]
        e += (y - ys[s]) ** 2
    return e / len(ys)
)";

TEST_F(SequenceModels, TrainerGradientMatchesCentralDifferences) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(21);
  const int I = 2, T = 3, n = 3;  // H = 3, D = 4
  std::string params = call("seq2_trainer", "seq2_init", "[2,3,4,9]");
  ASSERT_EQ(params.rfind("{\"result\":{", 0), 0u) << params;
  params = params.substr(10, params.size() - 11);
  // The trainer takes its parameters as a record; the script needs them flat. The gradient comes
  // back in this same flat order, so the two can be compared index by index.
  const std::vector<double> flat = reply_numbers(call("seq2_trainer", "seq2_export", "[" + params + "]"));
  const auto xs = uniform(rng, n * T * I, 1.5), ys = uniform(rng, n, 1.0);
  // The three trailing numbers are the samples, the steps and the inputs per step: n, T and I.
  const std::string data = json_list(xs) + "," + json_list(ys) + ",3,3,2";
  const std::vector<double> grad = reply_numbers(call("seq2_trainer", "seq2_grad", "[" + params + "," + data + "]"));
  ASSERT_EQ(grad.size(), flat.size());
  std::string script = kTrainer;
  script += "w=" + np_array(flat) + "\nxs=" + np_array(xs) + "\nys=" + np_array(ys) + "\n";
  script += "print(repr(float(loss(w, xs, ys, 2, 3, 4, 3))))\n";
  script += "for j in range(w.size):\n  u=w.copy(); d=w.copy(); u[j]+=1e-6; d[j]-=1e-6\n";
  script += "  print(repr(float((loss(u, xs, ys, 2, 3, 4, 3) - loss(d, xs, ys, 2, 3, 4, 3)) / 2e-6)))\n";
  const std::vector<double> ref = numpy_numbers(script, "s020_trainer_differences");
  // The script prints the loss first and then one difference per parameter, which is why the
  // gradient is compared from index 1 on.
  ASSERT_EQ(ref.size(), flat.size() + 1);
  const std::vector<double> loss = reply_numbers(call("seq2_trainer", "seq2_loss", "[" + params + "," + data + "]"));
  ASSERT_EQ(loss.size(), 1u);
  // The tolerance is relative for large losses and absolute for small ones; the loss is a mean of
  // squares, so the factor is never below 1.
  EXPECT_NEAR(loss[0], ref[0], 1e-12 * (1 + ref[0]));
  expect_close_mixed(grad, std::span(ref).subspan(1), 1e-6, "seq2_grad");
}

// tests/oracles: beside this source, or found walking up from the working
// directory.
std::string oracles_dir() {
  namespace fs = std::filesystem;
  // __FILE__ is the path given at build time and may be relative or no longer exist where the test
  // runs, so the file is looked up before the path is used.
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles";
  if (fs::exists(here / "s020_sequence_trainer.py")) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / "tests/oracles/s020_sequence_trainer.py")) return (d / "tests/oracles").string();
    // The parent of the root is the root itself; without this break the walk would never end. The
    // empty string returned afterwards makes the caller's assertion fail.
    if (d == d.parent_path()) break;
  }
  return {};
}

// Lines a script prints, in order.
std::vector<std::string> python_lines(const std::string& script, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps test processes that run at the same time from overwriting each other's
  // script.
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".py";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return {};
  std::fputs(script.c_str(), f);
  // Closing flushes the buffered text, which has to happen before Python opens the file.
  std::fclose(f);
  // Standard error goes into the same pipe, so a Python traceback arrives as ordinary lines and
  // can be shown in the caller's failure message.
  std::FILE* p = ::popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r");
  std::vector<std::string> out;
  if (!p) return out;
  std::string line;
  for (int ch; (ch = std::fgetc(p)) != EOF;) {
    if (ch == '\n') {
      // A line is stored when its newline arrives; trailing text without one is dropped, which
      // print never leaves.
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(ch));
    }
  }
  ::pclose(p);
  return out;
}

// With 8 inputs or more per dot product the vector build's blocks and lane
// reduction show in the last bits; the model follows both builds.
TEST_F(SequenceModels, TrainerAgreesWithTheModelBitForBit) {
  std::mt19937_64 rng(22);
  const int T = 3, n = 5, nv = 2;
  // 9 inputs, 8 hidden units and a dense layer of 9: a dot product over the inputs fills one block
  // of 8 and leaves a tail of 1, while one over the hidden state fills a block exactly.
  std::string params = call("seq2_trainer", "seq2_init", "[9,8,9,4]");
  ASSERT_EQ(params.rfind("{\"result\":{", 0), 0u) << params;
  params = params.substr(10, params.size() - 11);
  const auto xs = uniform(rng, n * T * 9, 1.0), ys = uniform(rng, n, 1.0), vxs = uniform(rng, nv * T * 9, 1.0),
             vys = uniform(rng, nv, 1.0);
  const std::string data = json_list(xs) + "," + json_list(ys) + ",5,3,9";
  // The closing bracket is left off so that a worker count can still be appended; the scalar
  // function takes no count and just gets the bracket.
  const std::string train_args = "[" + params + "," + data + "," + json_list(vxs) + "," + json_list(vys) +
                                 ",2,2,3,0.01,0.25,0,13";
  // The order counts: the last two checks pick their replies by index, 3 for one worker, 5 for
  // four and 6 for the scalar build.
  std::vector<std::pair<std::string, std::string>> calls = {
      {"seq2_forward", "[" + params + "," + json_list(xs) + ",5,3,9]"},
      {"seq2_loss", "[" + params + "," + data + "]"},
      {"seq2_grad", "[" + params + "," + data + "]"},
      {"seq2_train_workers", train_args + ",1]"},
      {"seq2_train_workers", train_args + ",2]"},
      {"seq2_train_workers", train_args + ",4]"},
      {"seq2_train_scalar", train_args + "]"},
  };
  const std::string oracles = oracles_dir();
  ASSERT_FALSE(oracles.empty()) << "tests/oracles not found";
  std::string script = "import sys\nsys.path.insert(0, '" + oracles + "')\n";
  script += "from s020_sequence_trainer import model\n";
  std::vector<std::string> replies;
  for (const auto& [function, args] : calls) {
    replies.push_back(call("seq2_trainer", function, args));
    // The raw triple-quoted string lets the quotes inside the JSON through without escaping. There
    // is one print per call, so line k of the output belongs to reply k.
    script += "print(model('seq2_trainer', '" + function + "', r'''" + args + "'''))\n";
  }
  const std::vector<std::string> want = python_lines(script, "s020_trainer_model");
  // If the script stops early there are too few lines, and the last one, usually the Python error
  // itself, becomes the message.
  ASSERT_EQ(want.size(), calls.size()) << (want.empty() ? "" : want.back());
  for (std::size_t k = 0; k < calls.size(); ++k) {
    // The model marks a result with "ok " in front; dropping those three characters leaves the
    // value that the worker wraps in {"result":...}, and the two are compared as text.
    ASSERT_EQ(want[k].rfind("ok ", 0), 0u) << want[k];
    EXPECT_EQ(replies[k], "{\"result\":" + want[k].substr(3) + "}") << calls[k].first << " call " << k;
  }
  // The summation orders do show at these sizes: one worker against four,
  // the vector build against the scalar one.
  EXPECT_NE(replies[3], replies[5]);
  EXPECT_NE(replies[3], replies[6]);
}

// seq2_train trains with the machine's physical cores (1 below 2): the same
// reply as seq2_train_workers with that count, on a worker started here.
TEST_F(SequenceModels, TrainTakesTheMachinesCoreCount) {
  std::mt19937_64 rng(23);
  std::string params = call("seq2_trainer", "seq2_init", "[3,4,2,8]");
  ASSERT_EQ(params.rfind("{\"result\":{", 0), 0u) << params;
  params = params.substr(10, params.size() - 11);
  const int n = 12;
  const auto xs = uniform(rng, n * 2 * 3, 1.0), ys = uniform(rng, n, 1.0);
  // 12 samples of 2 steps with 3 inputs each. The two empty lists and the 0 after them mean no
  // validation data. The bracket stays open here too, for the worker count.
  const std::string args =
      "[" + params + "," + json_list(xs) + "," + json_list(ys) + ",12,2,3,[],[],0,2,0,0.02,0.1,0,3";
  const int cores = parallel::physical_cores();
  const std::string machine = call("seq2_trainer", "seq2_train", args + "]");
  // Checking the record name first keeps two identical error replies from passing as agreement.
  ASSERT_EQ(machine.rfind("{\"result\":{\"__corvane_struct\":\"Seq2TrainResult\"", 0), 0u) << machine;
  // The count is read in the test process, which is valid because the worker runs on the same
  // machine. Both 0 and 1 become one worker.
  const std::string count = std::to_string(cores >= 2 ? cores : 1);
  EXPECT_EQ(machine, call("seq2_trainer", "seq2_train_workers", args + "," + count + "]"));
  // With several cores the reply must also differ from that of a single worker, otherwise a
  // trainer that ignored the cores would pass. With fewer than two the calls are the same and the
  // check would fail.
  if (cores >= 2) {
    EXPECT_NE(machine, call("seq2_trainer", "seq2_train_workers", args + ",1]"));
  }
}

}  // namespace
}  // namespace vorn::testing
