#!/usr/bin/env python3
"""Model of the scenario, compare and decision_tree engines: configurations
read by type (a name, label or formula a string, a probability, override or
parameter a number, null an absent member; a member of another type refused
as invalid_arguments, naming it and where it is, before anything is drawn),
formulas, draws from the Philox stream in the documented order, and the
result envelope.

Run with no arguments: every reply piece and seeded figure of
tests/engines/decision_engines_test.cpp that this model covers is derived
here and compared with the literal the test states; the exit status is 1 on
any mismatch. Not modelled: the run-count limits and the refusal of
non-finite figures, which are this implementation's own choices, and the
text of the refusal of a scenario override that names no variable (the
model raises there rather than answer).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import simcore as sc  # noqa: E402
from checks import Checker  # noqa: E402

# distribution name -> (kind, [(member, default or None when required)])
ENGINE_KINDS = {
    "normal": (0, [("mean", None), ("std", None)]),
    "uniform": (1, [("low", None), ("high", None)]),
    "triangular": (2, [("low", None), ("mode", None), ("high", None)]),
    "lognormal": (3, [("mean", None), ("std", None)]),
    "beta": (5, [("alpha", 2), ("beta", 2)]),
    "exponential": (7, [("rate", 1)]),
    "weibull": (8, [("shape", 1), ("scale", 1)]),
    "gamma": (9, [("shape", 1), ("scale", 1)]),
    "pert": (10, [("low", 0), ("likely", 0.5), ("high", 1), ("gamma", 4)]),
    "bernoulli": (11, [("p", 0.5)]),
    "poisson": (12, [("lambda", 1)]),
    "student_t": (14, [("df", 5), ("loc", 0), ("scale", 1)]),
    "constant": (4, [("value", 0)]),
}


class Invalid(Exception):
    """A member of the wrong type: the invalid_arguments refusal, its message."""


TYPES = {"string": (str, "a string"), "number": ((int, float), "a number"), "object": (dict, "an object"),
         "list": (list, "a list")}


def type_name(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if v is None:
        return "null"
    for _, (kind, name) in TYPES.items():
        if isinstance(v, kind):
            return name
    return "something that is no JSON value"


def is_a(v, want):
    return not isinstance(v, bool) and isinstance(v, TYPES[want][0])


def refuse(where, key, what):
    raise Invalid("%smember '%s': %s" % (where + ": " if where else "", key, what))


def member(obj, key, want, where, required=False):
    """obj[key] when it is of type want; None when absent or null (refused as
    "got null" when required)."""
    v = obj.get(key)
    if v is None and not required:
        return None
    if not is_a(v, want):
        refuse(where, key, "expected %s, got %s" % (TYPES[want][1], type_name(v)))
    return v


def elements(obj, key, want, where):
    """A list member (absent: empty) whose every element is of type want."""
    items = member(obj, key, "list", where) or []
    for i, v in enumerate(items):
        if not is_a(v, want):
            refuse(where, key, "element %d: expected %s, got %s" % (
                i, "a Float64" if want == "number" else TYPES[want][1], type_name(v)))
    return items


def read_variable(obj, with_student_t, where):
    name = member(obj, "name", "string", where)
    dist = member(obj, "distribution", "string", where)
    if name is None or dist is None:
        raise KeyError("a variable needs a name and a distribution")
    params = obj["params"]
    if not isinstance(params, dict):
        raise TypeError("params is not an object")
    at = where + ".params"
    if dist == "discrete":
        values = elements(params, "values", "number", at)
        probs = elements(params, "probabilities", "number", at)
        vals, cum, total = [], [], 0.0
        for k in range(len(values)):
            vals.append(float(values[k]))
            total += float(probs[k])
            cum.append(total)
        return sc.Variable(name, 13, [], vals, cum)
    if dist == "categorical":
        probs = elements(params, "probabilities", "number", at)
        cum, total = [], 0.0
        for k in range(len(probs)):
            total += float(probs[k])
            cum.append(total)
        return sc.Variable(name, 26, [], [float(k) for k in range(len(probs))], cum)
    kind, slots = ENGINE_KINDS.get(dist, (4, [("value", 0)]))
    if kind == 14 and not with_student_t:
        kind, slots = 4, [("value", 0)]
    p = []
    for m, d in slots:
        if d is None and m not in params:
            raise KeyError("parameter %s is required" % m)
        v = member(params, m, "number", at, required=d is None)
        p.append(float(d if v is None else v))
    return sc.Variable(name, kind, p)


def config(text, key):
    """The request's configuration object (None when absent or null)."""
    return member(json.loads(text), key, "object", "")


def run_scenario(req, text, rng):
    cfg = config(text, "scenario_config")
    if cfg is None or len(req["scenario_config"]) < 3:  # "{}" is no configuration, "{ }" one without scenarios
        return '{"error":"scenario_config required for scenario engine"}'
    scenarios = elements(cfg, "scenarios", "object", "scenario_config")
    n = len(scenarios)
    if n == 0:
        return '{"error":"scenario_config.scenarios required"}'
    variables = req["variables"]
    names = [v.name for v in variables]
    obj = req["objectives"][0]
    usable = sc.Formula(obj, names) if variables and obj else None
    read = []
    for i in range(n):
        s, where = scenarios[i], "scenario_config.scenarios[%d]" % i
        name = member(s, "name", "string", where)
        prob = member(s, "probability", "number", where)
        overrides = s.get("variables")
        overrides = {} if overrides is None else overrides
        if isinstance(overrides, dict) and variables and any(k not in names for k in overrides):
            # the refusal (invalid_arguments, naming the known variables) is not modelled
            raise ValueError("a scenario override names no variable: refused")
        formula = member(s, "objective_function", "string", where)
        values = []
        for v in variables:
            x = member(overrides, v.name, "number", where + ".variables") if isinstance(overrides, dict) else None
            values.append(v.p[0] if x is None else float(x))
        read.append(("S%d" % (i + 1) if name is None else name, 1.0 / n if prob is None else float(prob),
                     obj if formula is None else formula, values))
    labels, probs, outcomes, expected = [], [], [], 0.0
    for name, prob, formula, values in read:
        if formula and formula != obj:
            outcome = sc.Formula(formula, names).eval(values)
        elif usable is not None:
            outcome = usable.eval(values)
        else:
            outcome = values[0] if values else 0.0
        expected = sc.fma(outcome, prob, expected)
        labels.append(name)
        probs.append(prob)
        outcomes.append(outcome)
    samples = []
    for _ in range(req["runs"]):
        u = rng.uniform()
        total, pick = 0.0, outcomes[-1]
        for p, o in zip(probs, outcomes):
            total += p
            if total >= u:
                pick = o
                break
        samples.append(pick)
    items = ",".join('{"name":"%s","probability":%s,"outcome":%s,"contribution":%s}'
                     % (sc.json_escape(nm), sc.ftext(p), sc.ftext(o), sc.ftext(p * o))
                     for nm, p, o in zip(labels, probs, outcomes))
    fragment = '"scenario_analysis":{"expected_value":%s,"scenarios":[%s]}' % (sc.ftext(expected), items)
    env, _ = sc.summarize(samples, "0.7.0-vorn-scenario", "scenario", "scenario", req["w_ev"], req["w_dr"], fragment)
    return env


def _simulate(variables, formula, runs, rng):
    out = []
    for _ in range(runs):
        values = [v.draw(rng) for v in variables]
        out.append(formula.eval(values) if formula is not None else (values[0] if values else 0.0))
    return out


def run_compare(req, text, rng):
    scenarios = elements(json.loads(text), "scenarios", "object", "")
    n = len(scenarios)
    if n == 0:
        return '{"error":"compare requires at least one scenario"}'
    runs = req["runs"]
    read = []
    for i in range(n):
        s, where = scenarios[i], "scenarios[%d]" % i
        name = member(s, "name", "string", where)
        raw = elements(s, "variables", "object", where)
        objective = member(s, "objective_function", "string", where) or ""
        variables = [read_variable(raw[j], False, "%s.variables[%d]" % (where, j)) for j in range(len(raw))]
        read.append((sc.json_escape("scenario_%d" % (i + 1) if name is None else name), objective, variables))
    results = []
    for name, objective, variables in read:
        formula = sc.Formula(objective, [v.name for v in variables]) if objective and variables else None
        samples = _simulate(variables, formula, runs, rng)
        env, _ = sc.summarize(samples, "0.7.0-vorn-compare", "compare", "compare", req["w_ev"], req["w_dr"],
                              '"scenario_name":"%s"' % name)
        results.append('{"name":"%s","envelope":%s}' % (name, env))
    return ('{"_proto":1,"engine_version":"0.7.0-vorn-compare","engine_type":"compare","simulation_model":"compare",'
            '"scenarios_run":%d,"compare_results":[%s]}' % (runs, ",".join(results)))


def run_decision_tree(req, text, rng):
    cfg = config(text, "decision_tree_config")
    if cfg is None or len(req["decision_tree_config"]) < 3:  # "{}" is no configuration, "{ }" one without paths
        return '{"error":"decision_tree_config required for decision_tree engine"}'
    paths = elements(cfg, "paths", "object", "decision_tree_config")
    n = len(paths)
    if n == 0:
        return '{"error":"decision_tree_config.paths is required"}'
    read = []  # every path read before any is drawn
    for i in range(n):
        path, where = paths[i], "decision_tree_config.paths[%d]" % i
        label = member(path, "label", "string", where)
        prob = member(path, "probability", "number", where)
        raw = elements(path, "variables", "object", where)
        variables = [read_variable(raw[j], True, "%s.variables[%d]" % (where, j)) for j in range(len(raw))]
        formula_text = member(path, "objective_function", "string", where) or ""
        read.append(("path_%d" % i if label is None else label, 1.0 / n if prob is None else float(prob),
                     variables, formula_text))
    total = 0.0
    for _, prob, _, _ in read:
        total += prob
    if total <= 0.0:
        total = 1.0
    pooled, summaries, expected = [], [], 0.0
    for label, prob, variables, text in read:
        q = prob / total
        share = sc.fma(q, float(req["runs"]), 0.5)
        runs = int(share) if math.isfinite(share) and -2.0 ** 63 <= share < 2.0 ** 63 else 1
        runs = max(runs, 1)
        formula = sc.Formula(text, [v.name for v in variables]) if text and variables else None
        outcomes = _simulate(variables, formula, runs, rng)
        pooled.extend(outcomes)
        mean = sc.stats_mean(outcomes)
        expected = sc.fma(mean, q, expected)
        summaries.append('{"path":"%s","probability":%s,"runs":%d,"mean_outcome":%s,"expected_contribution":%s}'
                         % (sc.json_escape(label), sc.ftext(q), runs, sc.ftext(mean), sc.ftext(mean * q)))
    fragment = ('"decision_tree_result":{"n_paths":%d,"expected_value":%s,'
                '"paths":[%s]}' % (n, sc.ftext(expected), ",".join(summaries)))
    env, _ = sc.summarize(pooled, "0.7.0-vorn-decision-tree", "decision_tree", "decision_tree",
                          req["w_ev"], req["w_dr"], fragment)
    return env


def reply(text):
    rng = sc.RandomState()
    req = sc.parse_request(text, rng)
    engine = req["engine_type"]
    runner = {"scenario": run_scenario, "compare": run_compare, "decision_tree": run_decision_tree}.get(engine)
    if runner is None:
        raise ValueError("not a decision engine: " + engine)
    try:
        return runner(req, text, rng)
    except Invalid as e:
        return invalid(e.args[0])


def invalid(message):
    """The invalid_arguments reply with its message."""
    return '{"error":"invalid_arguments: %s","error_code":"invalid_arguments","error_message":"%s"}' % (message, message)


# ---------------------------------------------------------------- cases (as the test states them)

CONTAINS = [
    # scenario
    ('{"engine_type":"scenario","runs":1000,"seed":7,"variables":[{"name":"demand","distribution":"normal","params":{"mean":100,"std":10}}],"objective_function":"demand*2","scenario_config":{"scenarios":[{"name":"low","probability":0.3,"variables":{"demand":80}},{"name":"high","probability":0.7}]}}',
     ['{"_proto":1,"engine_version":"0.7.0-vorn-scenario","engine_type":"scenario","simulation_model":"scenario","scenarios_run":1000,',
      '{"bin_lo":160.0,"count":306}',
      ',"scenario_analysis":{"expected_value":188.0,"scenarios":[{"name":"low","probability":0.3,"outcome":160.0,"contribution":48.0},{"name":"high","probability":0.7,"outcome":200.0,"contribution":140.0}]},"result_hash":"']),
    ('{"engine_type":"scenario","runs":8,"scenario_config":{"scenarios":[{},{},{},{}]}}',
     ['"scenario_analysis":{"expected_value":0.0,"scenarios":[{"name":"S1","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S2","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S3","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S4","probability":0.25,"outcome":0.0,"contribution":0.0}]}',
      '"summary":{"mean":0.0,']),
    ('{"engine_type":"scenario","runs":50,"scenario_config":{"scenarios":[{"probability":1.0,"objective_function":"10"},{"probability":0.5,"objective_function":"20"}]}}',
     ['"summary":{"mean":10.0,"median":10.0,"std":0.0,"variance":0.0}',
      '"expected_value":20.0,']),
    ('{"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[{"name":"7"},{"name":null},{"name":"q\\"b\\\\c\\n"},{}]}}',
     ['{"name":"7",',
      '{"name":"S2",',
      '{"name":"q\\"b\\\\c\\n",',
      '{"name":"S4",']),
    ('{"engine_type":"scenario","runs":4,"variables":[{"name":"d","distribution":"uniform","params":{"low":5,"high":9}},{"name":"e","distribution":"uniform","params":{"low":1,"high":2}}],"scenario_config":{"scenarios":[{"name":"a","probability":0.5,"variables":{"d":7.5}},{"name":"b","probability":0.5,"variables":{"d":null}}]}}',
     ['"scenarios":[{"name":"a","probability":0.5,"outcome":7.5,"contribution":3.75},{"name":"b","probability":0.5,"outcome":5.0,"contribution":2.5}]']),
    ('{"engine_type":"scenario","runs":2,"objective_function":"3","scenario_config":{"scenarios":[{"name":"same","objective_function":"3"},{"name":"other","objective_function":"4"},{"name":"null","objective_function":null},{"name":"empty","objective_function":""}]}}',
     ['{"name":"same","probability":0.25,"outcome":0.0,',
      '{"name":"other","probability":0.25,"outcome":4.0,',
      '{"name":"null","probability":0.25,"outcome":0.0,',
      '{"name":"empty","probability":0.25,"outcome":0.0,']),
    ('{"engine_type":"scenario","runs":0,"scenario_config":{"scenarios":[{}]}}',
     ['"scenarios_run":1,']),
    ('{"engine_type":"scenario","runs":200,"seed":11,"scenario_config":{"scenarios":[{"probability":0.2,"objective_function":"1"},{"probability":-0.5,"objective_function":"2"},{"probability":0.9,"objective_function":"3"},{"probability":0.1,"objective_function":"4"}]}}',
     ['"summary":{"mean":2.945,',
      '"scenario_analysis":{"expected_value":2.3,"scenarios":[{"name":"S1","probability":0.2,"outcome":1.0,"contribution":0.2},{"name":"S2","probability":-0.5,"outcome":2.0,"contribution":-1.0},{"name":"S3","probability":0.9,"outcome":3.0,"contribution":2.7},{"name":"S4","probability":0.1,"outcome":4.0,"contribution":0.4}]}']),
    ('{"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[{"probability":null,"objective_function":"1"},{"probability":1,"objective_function":"1"}]}}',
     ['"probability":0.5,"outcome":1.0,',
      '"probability":1.0,"outcome":1.0,',
      '"expected_value":1.5,']),
    # decision tree
    ('{"engine_type":"decision_tree","runs":1000,"decision_tree_config":{"paths":[{"probability":1,"variables":[{"name":"x","distribution":"constant","params":{"value":10}}],"objective_function":"x*2"},{"probability":3,"variables":[{"name":"y","distribution":"constant","params":{"value":4}}]}]}}',
     ['{"_proto":1,"engine_version":"0.7.0-vorn-decision-tree","engine_type":"decision_tree","simulation_model":"decision_tree","scenarios_run":1000,',
      ']},"decision_tree_result":{"n_paths":2,"expected_value":8.0,"paths":[{"path":"path_0","probability":0.25,"runs":250,"mean_outcome":20.0,"expected_contribution":5.0},{"path":"path_1","probability":0.75,"runs":750,"mean_outcome":4.0,"expected_contribution":3.0}]},"result_hash":"']),
    ('{"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{},{},{}]}}',
     ['"scenarios_run":9,',
      '"decision_tree_result":{"n_paths":3,"expected_value":0.0,"paths":[{"path":"path_0","probability":0.3333333333333333,"runs":3,"mean_outcome":0.0,"expected_contribution":0.0},']),
    ('{"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{"probability":0},{"probability":0}]}}',
     ['"scenarios_run":2,',
      '"decision_tree_result":{"n_paths":2,"expected_value":0.0,"paths":[{"path":"path_0","probability":0.0,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0},{"path":"path_1","probability":0.0,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0}]}']),
    ('{"engine_type":"decision_tree","runs":4,"decision_tree_config":{"paths":[{"label":"5","probability":0.4,"objective_function":"7"},{"label":"a\\"b\\\\","probability":0.4,"variables":[{"name":"c","distribution":"constant","params":{"value":7}},{"name":"z","distribution":"constant","params":{"value":1}}]},{"label":null,"probability":0.2,"variables":[{"name":"c","distribution":"constant","params":{}}]}]}}',
     ['{"path":"5","probability":0.4,"runs":2,"mean_outcome":0.0,"expected_contribution":0.0}',
      '{"path":"a\\"b\\\\","probability":0.4,"runs":2,"mean_outcome":7.0,"expected_contribution":2.8000000000000003}',
      '{"path":"path_2","probability":0.2,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0}']),
    ('{"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{"probability":1e308},{"probability":-1e308},{"probability":1}]}}',
     ['"scenarios_run":12,',
      '{"path":"path_0","probability":1e+308,"runs":1,',
      '{"path":"path_1","probability":-1e+308,"runs":1,',
      '{"path":"path_2","probability":1.0,"runs":10,']),
    ('{"engine_type":"decision_tree","runs":7,"seed":3,"decision_tree_config":{"paths":[{"label":"up","probability":2,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":10}},{"name":"b","distribution":"discrete","params":{"values":[1,2,3],"probabilities":[0.2,0.3,0.5]}}],"objective_function":"a*b"},{"label":"down","probability":1,"variables":[{"name":"c","distribution":"uniform","params":{"low":-5,"high":5}}]}]}}',
     ['"summary":{"mean":11.317403829056591,',
      '"decision_tree_result":{"n_paths":2,"expected_value":10.687443687244372,"paths":[{"path":"up","probability":0.6666666666666666,"runs":5,"mean_outcome":15.097164679929895,"expected_contribution":10.064776453286596},{"path":"down","probability":0.3333333333333333,"runs":2,"mean_outcome":1.8680017018733288,"expected_contribution":0.6226672339577762}]}']),
    ('{"engine_type":"decision_tree","runs":3,"decision_tree_config":{"paths":[{"variables":[{"name":"d","distribution":"discrete","params":{}}]},{"variables":[{"name":"k","distribution":"categorical","params":{}}]}]}}',
     ['"mean_outcome":0.0,"expected_contribution":0.0},{"path":"path_1","probability":0.5,"runs":2,"mean_outcome":0.0,']),
    # compare
    ('{"engine_type":"compare","runs":2,"scenarios":[{},{"name":"7"},{"name":null,"variables":null,"objective_function":null}]}',
     ['{"_proto":1,"engine_version":"0.7.0-vorn-compare","engine_type":"compare","simulation_model":"compare","scenarios_run":2,"compare_results":[{"name":"scenario_1","envelope":{"_proto":1,"engine_version":"0.7.0-vorn-compare","engine_type":"compare","simulation_model":"compare","scenarios_run":2,"summary":{"mean":0.0,',
      ',"scenario_name":"scenario_1","result_hash":"',
      '{"name":"7","envelope":{',
      ',"scenario_name":"7","result_hash":"',
      '{"name":"scenario_3","envelope":{']),
    ('{"engine_type":"compare","runs":3,"scenarios":[{"variables":[{"name":"t","distribution":"constant","params":{"value":3}}]}]}',
     ['"summary":{"mean":3.0,"median":3.0,"std":0.0,"variance":0.0}']),
    ('{"engine_type":"compare","runs":0,"scenarios":[{}]}',
     ['"simulation_model":"compare","scenarios_run":1,"compare_results"']),
    ('{"engine_type":"compare","runs":1,"scenarios":[{"name":"q\\"b\\nc"}]}',
     ['{"name":"q\\"b\\nc","envelope":{',
      '"scenario_name":"q\\"b\\nc"']),
    ('{"engine_type":"compare","runs":2,"scenarios":[{"objective_function":"5"}]}',
     ['"summary":{"mean":0.0,']),
]

EXACT = [
    ('{"engine_type":"scenario"}',
     '{"error":"scenario_config required for scenario engine"}'),
    ('{"engine_type":"scenario","scenario_config":{}}',
     '{"error":"scenario_config required for scenario engine"}'),
    ('{"engine_type":"scenario","scenario_config":null}',
     '{"error":"scenario_config required for scenario engine"}'),
    ('{"engine_type":"scenario","scenario_config":{ }}',
     '{"error":"scenario_config.scenarios required"}'),
    ('{"engine_type":"scenario","scenario_config":{"scenarios":[]}}',
     '{"error":"scenario_config.scenarios required"}'),
    ('{"engine_type":"scenario","scenario_config":{"scenarios":null}}',
     '{"error":"scenario_config.scenarios required"}'),
    ('{"engine_type":"decision_tree"}',
     '{"error":"decision_tree_config required for decision_tree engine"}'),
    ('{"engine_type":"decision_tree","decision_tree_config":{}}',
     '{"error":"decision_tree_config required for decision_tree engine"}'),
    ('{"engine_type":"decision_tree","decision_tree_config":null}',
     '{"error":"decision_tree_config required for decision_tree engine"}'),
    ('{"engine_type":"decision_tree","decision_tree_config":{ }}',
     '{"error":"decision_tree_config.paths is required"}'),
    ('{"engine_type":"decision_tree","decision_tree_config":{"paths":[]}}',
     '{"error":"decision_tree_config.paths is required"}'),
    ('{"engine_type":"decision_tree","decision_tree_config":{"paths":null}}',
     '{"error":"decision_tree_config.paths is required"}'),
    ('{"engine_type":"compare"}',
     '{"error":"compare requires at least one scenario"}'),
    ('{"engine_type":"compare","scenarios":[]}',
     '{"error":"compare requires at least one scenario"}'),
    ('{"engine_type":"compare","scenarios":null}',
     '{"error":"compare requires at least one scenario"}'),
]

# Members of the wrong type, refused as invalid_arguments: (the request's
# head, then (the configuration written after it, the message)).
WRONG_TYPES = [
    ('{"engine_type":"scenario","variables":[{"name":"d","params":{"value":1}}],"scenario_config":', [
        (r'"x"', "member 'scenario_config': expected an object, got a string"),
        (r'{"scenarios":{"a":1}}', "scenario_config: member 'scenarios': expected a list, got an object"),
        (r'{"scenarios":"ab"}', "scenario_config: member 'scenarios': expected a list, got a string"),
        (r'{"scenarios":[{},5]}', "scenario_config: member 'scenarios': element 1: expected an object, got a number"),
        (r'{"scenarios":[{"name":7}]}', "scenario_config.scenarios[0]: member 'name': expected a string, got a number"),
        (r'{"scenarios":[{"name":true}]}', "scenario_config.scenarios[0]: member 'name': expected a string, got true"),
        (r'{"scenarios":[{},{"probability":"0.7"}]}',
         "scenario_config.scenarios[1]: member 'probability': expected a number, got a string"),
        (r'{"scenarios":[{"probability":"1e400"}]}',
         "scenario_config.scenarios[0]: member 'probability': expected a number, got a string"),
        (r'{"scenarios":[{"probability":true}]}',
         "scenario_config.scenarios[0]: member 'probability': expected a number, got true"),
        (r'{"scenarios":[{"probability":[1]}]}',
         "scenario_config.scenarios[0]: member 'probability': expected a number, got a list"),
        (r'{"scenarios":[{"objective_function":5}]}',
         "scenario_config.scenarios[0]: member 'objective_function': expected a string, got a number"),
        (r'{"scenarios":[{"variables":{"d":"7.5"}}]}',
         "scenario_config.scenarios[0].variables: member 'd': expected a number, got a string"),
    ]),
    ('{"engine_type":"decision_tree","runs":4,"decision_tree_config":', [
        (r'[1]', "member 'decision_tree_config': expected an object, got a list"),
        (r'{"paths":5}', "decision_tree_config: member 'paths': expected a list, got a number"),
        (r'{"paths":""}', "decision_tree_config: member 'paths': expected a list, got a string"),
        (r'{"paths":[5]}', "decision_tree_config: member 'paths': element 0: expected an object, got a number"),
        (r'{"paths":[{"label":5}]}', "decision_tree_config.paths[0]: member 'label': expected a string, got a number"),
        (r'{"paths":[{},{"probability":"0.2"}]}',
         "decision_tree_config.paths[1]: member 'probability': expected a number, got a string"),
        (r'{"paths":[{"variables":5}]}',
         "decision_tree_config.paths[0]: member 'variables': expected a list, got a number"),
        (r'{"paths":[{"variables":[1]}]}',
         "decision_tree_config.paths[0]: member 'variables': element 0: expected an object, got a number"),
        (r'{"paths":[{"objective_function":["x"]}]}',
         "decision_tree_config.paths[0]: member 'objective_function': expected a string, got a list"),
        (r'{"paths":[{"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]},{"variables":[{"name":"x","distribution":"uniform","params":{"low":null,"high":1}}]}]}',
         "decision_tree_config.paths[1].variables[0].params: member 'low': expected a number, got null"),
        (r'{"paths":[{"variables":[{"name":"x","distribution":"discrete","params":{"values":[1,2],"probabilities":["0.5",0.5]}}]}]}',
         "decision_tree_config.paths[0].variables[0].params: member 'probabilities': element 0: expected a Float64, got a string"),
    ]),
    ('{"engine_type":"compare","runs":2,"scenarios":', [
        (r'5', "member 'scenarios': expected a list, got a number"),
        (r'{}', "member 'scenarios': expected a list, got an object"),
        (r'["x"]', "member 'scenarios': element 0: expected an object, got a string"),
        (r'[{"name":7}]', "scenarios[0]: member 'name': expected a string, got a number"),
        (r'[{"variables":{"x":1}}]', "scenarios[0]: member 'variables': expected a list, got an object"),
        (r'[{"variables":[1]}]', "scenarios[0]: member 'variables': element 0: expected an object, got a number"),
        (r'[{"objective_function":1}]', "scenarios[0]: member 'objective_function': expected a string, got a number"),
        (r'[{},{"variables":[{"name":"x","distribution":"constant","params":{"value":"-inf"}}]}]',
         "scenarios[1].variables[0].params: member 'value': expected a number, got a string"),
        (r'[{"variables":[{"name":5,"distribution":"constant","params":{}}]}]',
         "scenarios[0].variables[0]: member 'name': expected a string, got a number"),
    ]),
]


def main():
    c = Checker(["engines/decision_engines_test.cpp"])
    for request, pieces in CONTAINS:
        text = reply(request)
        try:
            json.loads(text)
            valid = True
        except ValueError:
            valid = False
        c.true("valid JSON: " + request[:70], valid and c.in_tests(request), "parses" if valid else "does not parse", "parses")
        for piece in pieces:
            c.contains(request[:70], text, piece)
    for request, expected in EXACT:
        c.equal(request[:70], reply(request), expected)
    for head, cases in WRONG_TYPES:
        for config_text, message in cases:
            name = "wrong type: " + (head + config_text)[:90]
            if not c.in_tests('R"(%s)"' % config_text):
                c.true(name, False, config_text, "(configuration not found in the test source)")
                continue
            c.equal(name, reply(head + config_text + "}"), invalid(message), literal='"%s"' % message)

    seeded = ('{"variables":[{"name":"x","distribution":"uniform","params":{"low":1,"high":2}},'
              '{"name":"y","distribution":"bernoulli","params":{}}],"objective_function":"x + y*10"}')
    out = json.loads(reply('{"engine_type":"compare","runs":4,"seed":5,"scenarios":[' + seeded + "," + seeded + "]}"))
    a, b = (r["envelope"] for r in out["compare_results"])
    c.equal("compare seed 5: first scenario mean", a["summary"]["mean"], 6.6867433920623665)
    c.equal("compare seed 5: second scenario mean", b["summary"]["mean"], 9.207866164607356)
    c.true("compare seed 5: the two hashes differ", a["result_hash"] != b["result_hash"], a["result_hash"][:16], "differs from " + b["result_hash"][:16])

    t = json.loads(reply('{"engine_type":"decision_tree","runs":50,"seed":9,"decision_tree_config":{"paths":[{"variables":[{"name":"t","distribution":"student_t","params":{}}]}]}}'))
    c.true("decision tree draws student_t (std above 0)", t["summary"]["std"] > 0, t["summary"]["std"], "> 0")
    k = json.loads(reply('{"engine_type":"decision_tree","runs":400,"seed":4,"decision_tree_config":{"paths":[{"variables":[{"name":"k","distribution":"categorical","params":{"probabilities":[0.2,0.8]}}]}]}}'))
    c.equal("categorical indices: p5", k["percentiles"]["p5"], 0.0, literal='"p5", -1), 0.0')
    c.equal("categorical indices: p99", k["percentiles"]["p99"], 1.0, literal='"p99", -1), 1.0')
    c.finish()


if __name__ == "__main__":
    main()
