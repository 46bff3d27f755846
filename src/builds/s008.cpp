// worker_s008: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(feature_selection, fermentation, fft, filepath::pathlib, finance, fire_safety,
           fisheries, flash_attention, fluid, food_science, forecast_metrics,
           forecasting::backtest, forecasting::bagging, forecasting::contract, forecasting::fitted,
           forecasting::hierarchy, forecasting::intermittent, forecasting::interval,
           forecasting::origin_select, forecasting::point, forecasting::pool, forecasting::select,
           forensics, formal_logic)
