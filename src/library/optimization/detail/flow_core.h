// Maximum flow of module optimization.flow, for in-process callers.
//
// What callers rely on:
// - max_flow_dinic(tail, head, capacity, n_nodes, source, sink) runs Dinic's
//   method on the network whose edge e runs tail[e] -> head[e] with
//   capacity[e], and certifies the value by the cut it leaves: on status 0
//   `flow_value` equals `cut_capacity` within 1e-9 plus 2^-42 of their size,
//   `edge_flows` is a feasible flow of that value (input edge order), and
//   `source_side` / `cut_edges` describe the minimum cut.
// - Bad data never raises: it is the record's status (1 n_nodes outside
//   0..8,388,608, 2 lengths, 3 no nodes, 4 terminal out of range, 5 source =
//   sink, 6 endpoint out of range, 7 negative or 8 non-finite capacity; while
//   solving 14 iteration ceilings, 15 work budget, 16 cut check, 18 overflow,
//   21 an augmenting path of at most 1e-12). Any status but 0 comes with
//   fields 6 to 15 false, zero or empty.
// - Arcs with at most 1e-12 of residual capacity are never used.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::optimization::flow {

struct MaxFlow {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_edges = 0;
  int64_t source = 0;
  int64_t sink = 0;
  bool ok = false;
  double flow_value = 0.0;
  double cut_capacity = 0.0;
  int64_t cut_edge_count = 0;
  int64_t source_side_count = 0;
  int64_t phases = 0;
  int64_t augmentations = 0;
  std::vector<double> edge_flows;
  std::vector<bool> source_side;
  std::vector<int64_t> cut_edges;
};
VORN_RECORD(MaxFlow, status, n_nodes, n_edges, source, sink, ok, flow_value, cut_capacity, cut_edge_count,
            source_side_count, phases, augmentations, edge_flows, source_side, cut_edges)

MaxFlow max_flow_dinic(const std::vector<int64_t>& tail, const std::vector<int64_t>& head,
                       const std::vector<double>& capacity, int64_t n_nodes, int64_t source, int64_t sink);

const Module& module();

}  // namespace vorn::lib::optimization::flow
