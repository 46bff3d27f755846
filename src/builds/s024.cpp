// worker_s024: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(text::column_scorer, text::fuzzy, text::regex, text::string_utils, text::tokenizer, time_zone)
