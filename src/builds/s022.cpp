// worker_s022: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(sparse_numerics::csr, sparse_numerics::diagnostics, sparse_numerics::factor,
           sparse_numerics::iterative, sparse_numerics::spmv, sparse_vector, special_functions,
           spectral, spectroscopy, speculative_decoding, speleology, sports_analytics, stat_tests,
           state_space_models, stateful_runtime, stats, stats_bootstrap, stochastic,
           strategy::contract, strategy::crn, strategy::equilibrium, strategy::policy,
           strategy::tournament, stratigraphy)
