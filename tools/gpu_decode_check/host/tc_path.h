// The tensor-core prefill path as the prefill pass calls it: the one-time
// staging of half-precision weight copies and the projections of full tiles
// through the shim. The program installs the shim's operations and standard
// output at start-up; without them (tests, builds without the toolkit)
// staging fails silently (state -1) and every tile takes the native chain.
#pragma once
#include <cstdint>
#include <string>

#include "host/preflight.h"
#include "host/session.h"

namespace gdc {

// The four shim operations the path uses, on device addresses.
class TcOps {
 public:
  virtual ~TcOps() = default;
  virtual int64_t init() = 0;
  virtual int64_t last_error() = 0;
  virtual int64_t f32_to_f16(uint64_t src, uint64_t dst, int64_t n) = 0;
  // y[rows][n] = half(x)[rows][k] . w[n][k]^T (+ y when accumulating), after
  // converting x into x16; waits for the shim's stream.
  virtual int64_t linear_f32(uint64_t x, uint64_t w, int64_t rows, int64_t k, int64_t n, uint64_t x16, uint64_t y,
                             int64_t accumulate) = 0;
};

// Installs the operations and where the "TC:" lines go (null: no path).
void set_tc_backend(TcOps* ops, Lines* lines);
TcOps* tc_ops();

// The one-time staging: sets s.tc_state to 1 or -1 and writes its "TC:"
// line; throws only when the wait after the conversions fails (the state
// then stays 0).
void tc_stage(CudaDecodeSession& s);
void tc_stage(CudaDecodeSession& s, TcOps& ops, Lines& out);

// Gigabytes of the half weight copies, as the staged line reports them.
double tc_table_gb(const CudaDecodeSession& s);

// One tensor-core projection of a tile: waits for the session's context,
// then y[rows][n] = x . w^T (+ y) through the shim; 0 or the shim's result.
int64_t tc_project(CudaDecodeSession& s, TcOps& ops, BufferId x, BufferId w, int64_t rows, int64_t k, int64_t n,
                   BufferId y, int64_t accumulate);

}  // namespace gdc
