// worker_s004: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(correlation, corrosion, cosmology, cost_router, counter_rng, cryogenics, cryology, cryptanalysis,
           crypto::aes_sbox, crypto::base64, crypto::chacha20, crypto::crc32, crypto::hash_chain,
           crypto::hmac, crypto::pbkdf2, crypto::uuid, crystallography, currency, cytology, cytometry,
           data::csv_parser, data::dataframe, data_feedback_loop, data_pipeline)
