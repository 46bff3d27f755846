// worker_s024: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(tensor2d, tensor_ops, tensorx::buffer, tensorx::contract, tensorx::dtype,
           tensorx::elementwise, tensorx::pack, tensorx::reduce, tensorx::shape,
           text::column_scorer, text::fuzzy, text::regex, text::string_utils, text::tokenizer,
           textile, thermodynamics, timber, time_series_decompose, time_zone, timeseries_stats,
           token_bucket, topology, toxicokinetics, toxicology)
