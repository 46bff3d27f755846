// Module cellular_automata: single-cell update rules (elementary rules by
// number with an OR-combined neighbourhood index, rule 110, totalistic
// digits, Life, Wireworld, Langton's ant, majority and parity), one step of
// a one-dimensional ring and the neighbour sum of a cell in a flat grid.
//
// Integer arithmetic follows floor division and a remainder with the sign of
// the divisor; sums and offsets that could overflow wrap in uint64_t. Reads
// outside the caller's list (a ring wider than the cells, a neighbour inside
// the declared region but past the list) answer the generic failure.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::cellular_automata {

namespace {

// Quotient rounded toward negative infinity; d is neither 0 nor, with
// INT64_MIN, -1.
int64_t floor_div(int64_t a, int64_t d) {
  const int64_t q = a / d;
  return (a % d != 0 && ((a < 0) != (d < 0))) ? q - 1 : q;
}

// Remainder with the sign of d; d is not 0. d = -1 or 1 gives 0 without
// dividing (INT64_MIN % -1 is undefined).
int64_t floor_mod(int64_t a, int64_t d) {
  if (d == 1 || d == -1) return 0;
  const int64_t r = a % d;
  return (r != 0 && ((r < 0) != (d < 0))) ? r + d : r;
}

void require_count(const char* function, const char* name, int64_t n) {
  if (n < 0)
    refuse_invalid(std::string("cellular_automata.") + function + ": " + name + " = " + num::format_int(n) +
                   " must not be negative");
}
int64_t rule_bit(int64_t rule, int64_t left, int64_t centre, int64_t right) {
  const uint64_t index =
      ((static_cast<uint64_t>(left) << 2) | (static_cast<uint64_t>(centre) << 1) | static_cast<uint64_t>(right)) &
      63;
  return static_cast<int64_t>((static_cast<uint64_t>(rule) >> index) & 1);
}

}  // namespace

// Next state of a cell under an elementary (Wolfram) rule number: bit (left << 2 | centre << 1 |
// right) of rule, the index taken modulo 64.
// Returns: 0 or 1.
int64_t elementary_rule(int64_t rule, int64_t left, int64_t centre, int64_t right) {
  return rule_bit(rule, left, centre, right);
}

// Next state of a cell under Wolfram rule 110, as `cellular_automata.elementary_rule` with rule
// 110.
// Returns: 0 or 1.
int64_t rule110_cell(int64_t left, int64_t centre, int64_t right) { return rule_bit(110, left, centre, right); }

// One step of an elementary automaton on a ring of the first `width` cells (wrapping at both ends),
// each cell as in `cellular_automata.elementary_rule`. width 0 answers []; a negative width is
// refused as invalid_arguments, a width above the list's length with the generic failure.
// Returns: the next ring, width cells of 0 or 1.
std::vector<int64_t> rule_step_1d(const std::vector<int64_t>& cells, int64_t width, int64_t rule) {
  require_count("rule_step_1d", "width", width);
  if (width == 0) return {};
  if (static_cast<uint64_t>(width) > cells.size()) fail("rule_step_1d: width exceeds the cells");
  const auto w = static_cast<std::size_t>(width);
  std::vector<int64_t> next(w);
  for (std::size_t i = 0; i < w; ++i) {
    const int64_t left = cells[i == 0 ? w - 1 : i - 1];
    const int64_t right = cells[i + 1 == w ? 0 : i + 1];
    next[i] = rule_bit(rule, left, cells[i], right);
  }
  return next;
}

// Game of Life rule for one cell: a live cell survives with 2 or 3 live neighbours, a dead one is
// born with exactly 3.
// Returns: true when the cell is alive in the next generation.
bool game_of_life_cell(bool alive, int64_t neighbours) {
  return alive ? (neighbours == 2 || neighbours == 3) : neighbours == 3;
}

// Sum of the values of the 8 Moore neighbours of cell (row, col), 0-based, in a flat row-major rows
// x cols grid with a dead border (not the next state; pass it to
// `cellular_automata.game_of_life_cell`). A negative rows or cols, or a cell outside the grid, is
// refused as invalid_arguments; a neighbour inside the region but past the list with the generic
// failure.
// Returns: the neighbour sum (the live count for 0/1 cells).
//
// The sum of the neighbours' values (wrapping), not the next state.
int64_t game_of_life_step(const std::vector<int64_t>& cells, int64_t rows, int64_t cols, int64_t row, int64_t col) {
  require_count("game_of_life_step", "rows", rows);
  require_count("game_of_life_step", "cols", cols);
  if (row < 0 || row >= rows)
    refuse_invalid("cellular_automata.game_of_life_step: row = " + num::format_int(row) +
                   " is outside the grid (rows = " + num::format_int(rows) + ")");
  if (col < 0 || col >= cols)
    refuse_invalid("cellular_automata.game_of_life_step: col = " + num::format_int(col) +
                   " is outside the grid (cols = " + num::format_int(cols) + ")");
  uint64_t sum = 0;
  for (int64_t dr = -1; dr <= 1; ++dr)
    for (int64_t dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      int64_t r = 0;
      int64_t c = 0;
      if (__builtin_add_overflow(row, dr, &r) || __builtin_add_overflow(col, dc, &c)) continue;
      if (r < 0 || r >= rows || c < 0 || c >= cols) continue;
      int64_t index = 0;
      if (__builtin_mul_overflow(r, cols, &index) || __builtin_add_overflow(index, c, &index) ||
          static_cast<uint64_t>(index) >= cells.size())
        fail("game_of_life_step: neighbour outside the cells");
      sum += static_cast<uint64_t>(cells[static_cast<std::size_t>(index)]);
    }
  return static_cast<int64_t>(sum);
}

// Next state under a totalistic rule: digit number `total` (0-based from the least significant) of
// the rule number written in base `states` (floor division, the digit with the sign of the base).
// states 0 answers 0; a negative number of states is refused as invalid_arguments.
// Returns: the digit, the new state.
//
// Digit number total of rule in base states. The repeated division stops at its fixed point (0 or
// -1, at once for states 1); states -1 alternates the sign, so only the parity of the count
// matters.
int64_t totalistic_rule(int64_t states, int64_t rule, int64_t total) {
  require_count("totalistic_rule", "states", states);
  if (states == 0) return 0;
  int64_t v = rule;
  if (states == -1) {
    if (total > 0 && v == INT64_MIN) fail("totalistic_rule: quotient outside the Int range");
    return 0;  // every integer is 0 modulo -1
  }
  for (int64_t t = 0; t < total; ++t) {
    const int64_t next = floor_div(v, states);
    if (next == v) break;
    v = next;
  }
  return floor_mod(v, states);
}

// One step of Langton's ant on its cell: on a 0 cell it turns by +1 (direction + 1 mod 4) and the
// cell becomes 1; on any other cell it turns by -1 (direction + 3 mod 4) and the cell becomes 0.
// Returns: [new direction in 0..3, new cell state].
std::vector<int64_t> langtons_ant_step(int64_t direction, int64_t cell) {
  const uint64_t turn = cell == 0 ? 1 : 3;
  return {static_cast<int64_t>((static_cast<uint64_t>(direction) + turn) & 3), cell == 0 ? int64_t{1} : int64_t{0}};
}

// Wireworld rule for one cell: 0 (empty) stays 0, 1 (electron head) becomes 2 (tail), 2 becomes 3
// (conductor), and a conductor (3) becomes a head when 1 or 2 of its neighbours are heads. Any other
// state is none of Wireworld's four and is refused as unknown, not run as a conductor.
// Returns: the next state, 0 to 3.
int64_t wireworld_cell(int64_t state, int64_t heads) {
  switch (state) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return heads == 1 || heads == 2 ? 1 : 3;
    default:
      refuse_invalid("cellular_automata.wireworld_cell: unknown cell state " + std::to_string(state) +
                     " for state (argument 1); known: 0 empty, 1 electron head, 2 electron tail, 3 conductor");
  }
}

// Majority rule: alive when strictly more than half of the neighbourhood of `size` cells is alive.
// size 0 answers 0; a negative size is refused as invalid_arguments.
// Returns: 1 for a strict majority, 0 otherwise.
int64_t majority_rule(int64_t alive, int64_t size) {
  require_count("majority_rule", "size", size);
  return size != 0 && 2 * static_cast<__int128>(alive) > size ? 1 : 0;
}

// Parity rule: the next state is the parity of the live total (its lowest bit, two's complement for
// a negative total).
// Returns: 0 or 1.
int64_t parity_rule(int64_t total) { return static_cast<int64_t>(static_cast<uint64_t>(total) & 1); }

const Module& module() {
  static const Module m{"cellular_automata", {
      fn("elementary_rule", &elementary_rule),
      fn("rule_step_1d", &rule_step_1d),
      fn("game_of_life_cell", &game_of_life_cell),
      fn("game_of_life_step", &game_of_life_step),
      fn("totalistic_rule", &totalistic_rule),
      fn("langtons_ant_step", &langtons_ant_step),
      fn("wireworld_cell", &wireworld_cell),
      fn("rule110_cell", &rule110_cell),
      fn("majority_rule", &majority_rule),
      fn("parity_rule", &parity_rule),
  }};
  return m;
}

}  // namespace vorn::lib::cellular_automata
