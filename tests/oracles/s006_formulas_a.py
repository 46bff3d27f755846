#!/usr/bin/python3
"""The formula modules earth, distillation, distributed_collectives,
dosimetry, drones, ecohydrology, ecology and economic_indicators of
worker_s006, modelled from their documented formulas with Python floats:
fused multiply-adds exactly through fractions, the runtime's ln / e^x / x^y
from simcore, sqrt, sin, cos, asin and atan2 from the C library (Python's
math module calls the same libm).

Run with no arguments: it replays tests/library/s006/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_formulas_model  # noqa: E402
from refusals import refuse_if, nn, ps  # noqa: E402
from simcore import eexp, eln, epow, fma, rmax, rmin, sqrt  # noqa: E402

INF = math.inf
NAN = math.nan
PI = 3.141592653589793
R_EARTH = 6371.0
F, B, L, O = "F", "B", "L", "O"  # Float64, Bool, List[Float64], optional Float64 tail (checks.py)


def mul(a, b):
    """IEEE product (inf * 0 is NaN, overflow is inf)."""
    try:
        return a * b
    except OverflowError:
        return math.copysign(INF, a) * math.copysign(1.0, b)


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


def sin(x):
    return math.sin(x) if finite(x) else NAN


def cos(x):
    return math.cos(x) if finite(x) else NAN


def asin(x):
    return math.asin(x) if -1 <= x <= 1 else NAN


# ---------------------------------------------------------------- earth


def rad(x):
    return x * PI / 180


def deg(y):
    return y * 180 / PI


def central_angle(lat1, lon1, lat2, lon2):
    s_phi = sin(rad(lat2 - lat1) / 2)
    s_lam = sin(rad(lon2 - lon1) / 2)
    a = s_phi * s_phi + cos(rad(lat1)) * cos(rad(lat2)) * (s_lam * s_lam)
    root = sqrt(a)
    return 2 * asin(root if root < 1 else 1.0)


def bearing(lat1, lon1, lat2, lon2):
    p1, p2, dl = rad(lat1), rad(lat2), rad(lon2 - lon1)
    y = sin(dl) * cos(p2)
    x = cos(p1) * sin(p2) - sin(p1) * cos(p2) * cos(dl)
    b = deg(math.atan2(y, x)) if finite(x) and finite(y) else NAN
    while b < 0:
        b += 360
    while b >= 360:
        b -= 360
    return b


def midpoint(lat1, lon1, lat2, lon2):
    p1, p2, l1, dl = rad(lat1), rad(lat2), rad(lon1), rad(lon2 - lon1)
    bx, by = cos(p2) * cos(dl), cos(p2) * sin(dl)
    cx = cos(p1) + bx
    pm = math.atan2(sin(p1) + sin(p2), sqrt(cx * cx + by * by))
    return [deg(pm), deg(l1 + math.atan2(by, cx))]


def destination_point(lat, lon, brg, dist):
    p1, l1 = rad(lat), rad(lon)
    d, th = dist / R_EARTH, rad(brg)
    sp1, cp1, sd, cd, st, ct = sin(p1), cos(p1), sin(d), cos(d), sin(th), cos(th)
    p2 = asin(fma(ct, cp1 * sd, sp1 * cd))
    l2 = l1 + math.atan2(st * sd * cp1, cd - sp1 * sin(p2))
    return [deg(p2), deg(l2)]


def bounding_box(lat, lon, r):
    dlat = (r / R_EARTH) * 180 / PI
    c = cos(lat * PI / 180)
    dlon = mul(div(r, c * R_EARTH), 180) / PI if c > 1e-10 else 180.0
    return [lat - dlat, lon - dlon, lat + dlat, lon + dlon]


def cross_track(lat1, lon1, lat2, lon2, lat3, lon3):
    t13 = rad(bearing(lat1, lon1, lat3, lon3))
    t12 = rad(bearing(lat1, lon1, lat2, lon2))
    d13 = central_angle(lat1, lon1, lat3, lon3)
    return abs(asin(sin(d13) * sin(t13 - t12))) * R_EARTH


EARTH = {
    "deg_to_rad": (1, [F], F, lambda x: mul(x, PI) / 180),
    "rad_to_deg": (1, [F], F, lambda y: mul(y, 180) / PI),
    "is_valid_coordinate": (2, [F, F], B, lambda a, b: abs(a) <= 90 and abs(b) <= 180),
    "distance_on_unit_sphere": (4, [F] * 4, F, central_angle),
    "haversine": (4, [F] * 4, F, lambda *a: central_angle(*a) * R_EARTH),
    "bearing": (4, [F] * 4, F, bearing),
    "midpoint": (4, [F] * 4, L, midpoint),
    "destination_point": (4, [F] * 4, L, destination_point),
    "bounding_box": (3, [F] * 3, L, bounding_box),
    "cross_track_distance": (6, [F] * 6, F, cross_track),
}

# ---------------------------------------------------------------- refusals


# ---------------------------------------------------------------- distillation


def fraction(*xs):
    refuse_if(any(not 0 <= x <= 1 for x in xs))


def relative_volatility(y, x):
    fraction(y, x)
    return div(div(y, 1 - y), div(x, 1 - x))


def fenske(xd, xb, alpha):
    fraction(xd, xb)
    refuse_if(alpha < 1)
    la = eln(alpha)
    return div(eln(mul(div(xd, 1 - xd), div(1 - xb, xb))), la)


def gilliland(nmin, rmin, r):
    nn(nmin)
    nn(r)
    x = div(r - rmin, r + 1)
    x = 0.0 if x < 0 else (1.0 if x > 1 else x)
    w = 1 - x
    y = 0.75 * eexp(0.566 * eln(w)) if w > 0 else 0.0
    return nmin + mul(nmin + 1, y)


def enriching(r, xd, x):
    nn(r)
    return mul(div(r, r + 1), x) + div(xd, r + 1)


def stripping(r, _unused, xb, x, q):
    nn(r)
    return div(mul(x, r + q), r + 1) - div(mul(q - 1, xb), r + 1)


def stage_efficiency(yn, ys, yin):
    refuse_if(ys == yin)  # no enrichment to measure against
    refuse_if(not all(0 <= y <= 1 for y in (yn, ys, yin)))  # no mole fraction
    return mul(div(yn - yin, ys - yin), 100)


DISTILLATION = {
    "relative_volatility": (2, [F] * 2, F, relative_volatility),
    "min_reflux_underwood": (4, [F] * 4, F,
                             lambda a, x, b, _: div(mul(a, x) - b, a - 1)),
    "actual_reflux": (2, [F] * 2, F, mul),
    "fenske_min_stages": (3, [F] * 3, F, fenske),
    "gilliland_stages": (3, [F] * 3, F, gilliland),
    "mccabe_thiele_operating_line_enriching": (3, [F] * 3, F, enriching),
    "mccabe_thiele_operating_line_stripping": (5, [F] * 5, F, stripping),
    "boiling_point_elevation": (2, [F] * 2, F, mul),
    "raoults_law_partial_pressure": (2, [F] * 2, F, lambda x, p: (refuse_if(not 0 <= x <= 1), mul(x, nn(p)))[1]),
    "daltons_law_total_pressure": (2, [F] * 2, F, lambda a, b: a + b),
    "stage_efficiency": (3, [F] * 3, F, stage_efficiency),
    "heat_duty_condenser": (2, [F] * 2, F, mul),
}

# ---------------------------------------------------------------- distributed_collectives


def utilization(nbytes, bw, ms):
    ps(bw)
    ps(ms)
    cap = mul(mul(bw, 1e9), ms) / 1000
    return rmin(1.0, div(nbytes, cap))


def latency(size, steps, alpha, bw):
    nn(bw)
    nn(size)
    return mul(steps, alpha + mul(size, div(1.0, mul(bw, 1000))))


def tree_steps(p):
    refuse_if(not p >= 1)
    if p == 1:
        return 0.0
    return 2 * float(math.trunc(eln(p) / eln(2.0) + 0.5))


COLLECTIVES = {
    "ring_allreduce_step": (3, [F] * 3, F, lambda a, b, f: a + b if f > 0.5 else b),
    "reduce_scatter_element": (2, [F] * 2, F, lambda v, p: div(v, ps(p))),
    "all_gather_offset": (2, [F] * 2, F, mul),
    "broadcast_scale": (1, [F], F, lambda p: div(1.0, ps(p))),
    "gradient_compression_ratio": (2, [F] * 2, F, lambda u, c: rmax(0.0, 1 - div(c, ps(u)))),
    "expert_dispatch_volume": (3, [F] * 3, F, lambda t, h, b: 2 * mul(mul(h, t), b)),
    "peer_bandwidth_utilization": (3, [F] * 3, F, utilization),
    "collective_latency_alpha_beta": (4, [F] * 4, F, latency),
    "overlap_compute_comm_ratio": (2, [F] * 2, F, lambda a, c: rmin(1.0, div(a, c)) if nn(c) > 0 else 1.0),
    "allreduce_tree_step_count": (1, [F], F, tree_steps),
}

# ---------------------------------------------------------------- dosimetry

LN2 = 0.6931471805599453


def weighting(c):
    if c <= 1.5:
        return 1.0
    if c <= 2.5:
        return 2.0
    if c <= 4.5:
        return 20.0
    return 5.0


DOSIMETRY = {
    "absorbed_dose": (2, [F] * 2, F, lambda e, m: div(e, nn(m))),
    "equivalent_dose": (2, [F] * 2, F, mul),
    "effective_dose": (2, [F] * 2, F, mul),
    "dose_rate": (3, [F] * 3, F, lambda a, g, d: div(mul(a, g), mul(nn(d), d))),
    "activity_decay": (3, [F] * 3, F, lambda a, t, x: mul(a, eexp(mul(div(-LN2, ps(t)), x)))),
    "specific_activity": (2, [F] * 2, F, lambda t, m: div(4.174132321331991e23, mul(ps(t), ps(m)))),
    "tenth_value_layer": (1, [F], F, lambda h: mul(h, eln(10.0)) / eln(2.0)),
    "buildup_factor": (3, [F] * 3, F, lambda mu, x, b: mul(b, eexp(mul(-mu, x)))),
    "kerma": (2, [F] * 2, F, mul),
    "radiation_weighting": (1, [F], F, weighting),
}

# ---------------------------------------------------------------- drones


def hover_power(t, rho, a):
    nn(a)
    nn(rho)
    return div(mul(t, sqrt(t)), sqrt(mul(rho, a + a)))


def los(h, r):
    nn(h)
    nn(r)
    return sqrt(fma(h, h, mul(h, r + r)))


def advance(v, rpm, dia):
    return div(v, mul(rpm / 60, dia))


def gsd(f, alt, width, sensor):
    nn(width)
    nn(sensor)
    return mul(div(mul(sensor, alt), mul(width, f)), 1000)


DRONES = {
    "thrust_to_weight_ratio": (2, [F] * 2, F, div),
    "hover_power": (3, [F] * 3, F, hover_power),
    "flight_time_minutes": (2, [F] * 2, F, lambda e, p: mul(div(e, nn(p)), 60)),
    "max_range": (2, [F] * 2, F, lambda s, m: mul(m, s) / 60),
    "payload_capacity": (3, [F] * 3, F, lambda a, b, c: (a - b) - c),
    "disk_loading": (2, [F] * 2, F, lambda t, a: div(t, nn(a))),
    "propeller_tip_speed": (2, [F] * 2, F, lambda d, rpm: mul(mul(rpm, PI), d) / 60),
    "advance_ratio": (3, [F] * 3, F, advance),
    "battery_energy_density": (2, [F] * 2, F, lambda e, m: div(e, nn(m))),
    "communication_range_los": (2, [F] * 2, F, los),
    "gsd_from_altitude": (4, [F] * 4, F, gsd),
    "endurance_factor": (4, [F] * 4, F,
                         lambda c, v, u, p: mul(div(mul(mul(v, c), u), nn(p)), 60)),
}

# ---------------------------------------------------------------- ecohydrology


def share(w, fc, wp):
    rng = fc - wp
    refuse_if(rng <= 0)  # an empty or inverted range
    r = div(w - wp, rng)
    return None if r < 0 else rmin(1.0, r)


def priestley_taylor(rn, g, t, a):
    s = t + 237.3
    x = div(t * 17.27, s)
    delta = div(mul(eexp(x), 2503.0584), mul(s, s))
    e = mul(rn - g, 86400) / 1000000
    w = div(mul(delta, a), delta + 0.067)
    return mul(e, w) / 2.45


def water_table(d, ext, pet):
    ps(ext)
    f = 1 - div(d, ext)
    return 0.0 if f < 0 else mul(f, pet)


def positive_share(a, b):
    return div(a, ps(b))


ECOHYDROLOGY = {
    "interception_loss": (3, [F] * 3, F, lambda r, s, f: (refuse_if(not 0 <= f <= 1),
                                                          rmin(r, s) + rmax(0.0, mul(r - rmin(r, s), f)))[1]),
    "transpiration_priestley_taylor": (4, [F] * 4, F, priestley_taylor),
    "root_water_uptake": (4, [F] * 4, F,
                          lambda w, fc, wp, u: 0.0 if share(w, fc, wp) is None else mul(share(w, fc, wp), u)),
    "streamflow_baseflow_index": (2, [F] * 2, F, positive_share),
    "wetland_retention_time": (2, [F] * 2, F, lambda v, q: div(v, nn(q))),
    "riparian_buffer_efficiency": (3, [F] * 3, F,
                                   lambda a, b, c: (nn(a), rmax(0.0, 1 - eexp(mul(div(mul(a, b), ps(c)), -0.1))))[1]),
    "ecohydrological_stress": (3, [F] * 3, F,
                               lambda w, fc, wp: 0.0 if share(w, fc, wp) is None else share(w, fc, wp)),
    "flood_pulse_benefit": (3, [F] * 3, F, lambda a, b, c: mul(mul(a, b), c) / 365),
    "water_table_depth_et": (3, [F] * 3, F, water_table),
    "catchment_runoff_ratio": (2, [F] * 2, F, positive_share),
}

# ---------------------------------------------------------------- ecology


def carrying(p, r, ref, t):
    nn(p)
    e = eexp(mul(t, -r))
    q = div(p, ref)
    d = fma(e, q - 1, 1.0)
    return div(mul(p, q), d)


def margalef(s, n):
    lg = eln(n)
    refuse_if(lg == 0)  # N = 1
    return div(s - 1, lg)


ECOLOGY = {
    "logistic_growth": (3, [F] * 3, F, lambda r, n, k: mul(mul(nn(n), r), 1 - div(n, k))),
    "exponential_growth": (3, [F] * 3, F, lambda p, r, t: mul(eexp(mul(t, r)), p)),
    "carrying_capacity_estimate": (4, [F] * 4, F, carrying),
    "lotka_volterra_prey": (4, [F] * 4, F, lambda a, x, b, y: fma(x, a, -mul(mul(x, b), y))),
    "lotka_volterra_predator": (4, [F] * 4, F, lambda d, x, y, g: fma(y, mul(x, d), -mul(y, g))),
    "species_richness_margalef": (2, [F] * 2, F, margalef),
    "shannon_diversity": (1, [F], F, lambda v: (refuse_if(v > 0), -v)[1]),
    "simpson_index": (1, [F], F, lambda v: (refuse_if(not 0 <= v <= 1), v)[1]),
    "simpson_diversity": (1, [F], F, lambda v: 1 - v),
    "jaccard_similarity": (3, [F] * 3, F,
                           lambda c, a, b: refuse_if((b + a) - c == 0) or div(c, (b + a) - c)),
    "sorensen_similarity": (3, [F] * 3, F, lambda c, a, b: refuse_if(b + a == 0) or div(c + c, b + a)),
    "species_area_relationship": (3, [F] * 3, F, lambda c, a, z: mul(epow(a, z), c)),
}

# ---------------------------------------------------------------- economic_indicators


def nonzero_share(a, b):
    refuse_if(b == 0)
    return div(a, b)


def gini(values):
    """Straight insertion sort, then the fused sums, as documented."""
    n = len(values)
    refuse_if(n == 0)  # no distribution
    if n < 2:
        return 0.0
    x = list(values)
    for i in range(1, n):
        v, j = x[i], i
        while j > 0 and x[j - 1] > v:
            x[j] = x[j - 1]
            j -= 1
        x[j] = v
    s = 0.0
    for v in x:
        s += v
    if s == 0:
        return 0.0
    w = 0.0
    for i, v in enumerate(x, 1):
        w = fma(float(i), v, w)
    return div(fma(2.0, w, -mul(s, n + 1.0)), mul(s, float(n)))


ECONOMIC = {
    "gdp_growth": (2, [F] * 2, F, lambda a, b: div(a - b, b)),
    "inflation_rate": (2, [F] * 2, F, lambda a, b: div(a - b, b)),
    "unemployment_rate": (2, [F] * 2, F, nonzero_share),
    "real_gdp": (2, [F] * 2, F, lambda a, b: mul(div(a, b), 100)),
    "gini_coefficient": (1, [L], F, gini),
    "phillips_curve": (3, [F] * 3, F, lambda u, n, s: mul(n - u, s)),
    "okuns_law": ((1, 2), [F, O], F, lambda g, c=None: g * 0.5 if c is None else div(g, c)),
    "velocity_of_money": (2, [F] * 2, F, div),
    "fisher_equation": (2, [F] * 2, F, lambda a, b: a - b),
    "trade_balance": (2, [F] * 2, F, lambda a, b: a - b),
    "gdp_per_capita": (2, [F] * 2, F, nonzero_share),
    "purchasing_power_parity": (2, [F] * 2, F, div),
}

MODULES = {
    "earth": EARTH,
    "distillation": DISTILLATION,
    "distributed_collectives": COLLECTIVES,
    "dosimetry": DOSIMETRY,
    "drones": DRONES,
    "ecohydrology": ECOHYDROLOGY,
    "ecology": ECOLOGY,
    "economic_indicators": ECONOMIC,
}


model = typed_formulas_model(MODULES)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s006", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
