"""Engine and resident requests for the stress sweep (kind "engines"): whole requests, not library calls,
grown from the engines' example requests (README.md's first requests, tests/engines/*_test.cpp) until the reply
would pass the 64 MiB frame or the work would pass the call budget.

Each engine gets a unit of its own: a list of cases, each one request, or a sequence whose later requests
are made from earlier replies (a dataset opened, streamed and closed). Every request stays under
REQUEST_MAX bytes; each case names the build its worker runs (every build holds every engine; the library
calls inside batches and pipelines are set_ops and sorting, which worker_s021 holds).
"""
import json

REQUEST_MAX = 80_000_000
BUILD = "s021"
MILLION = 1_000_000


class Case:
    """One case: `label`, and `steps()`, a generator that yields (label, request text) and is sent each reply
    text (None when the request failed; it is then closed). `rss` asks for the worker's VmRSS before the
    first request and after the last to be reported."""

    def __init__(self, label, steps, rss=False, build=BUILD):
        self.label, self.steps, self.rss, self.build = label, steps, rss, build


def one(label, text):
    def steps():
        yield label, text
    return Case(label, steps)


def items(fmt, n):
    """fmt % i for i below n, comma-joined."""
    return ",".join(fmt % i for i in range(n))


def repeat(item, n):
    return ",".join([item] * n)


def numbers(n, mod=1000):
    return ",".join(str(i % mod + 1) for i in range(n))


UNIFORM = '{"name":"x%d","distribution":"uniform","params":{"low":0,"high":1}}'


def _simulation(engine, extra=""):
    """Grown requests of a simulation engine whose draws are its "variables": many variables, the most
    runs, many objectives at once, and a discrete variable of a million values."""
    head = '{"engine_type":"%s",%s' % (engine, extra)
    objectives = " | ".join("x0*%d" % (i + 1) for i in range(100_000))
    return [
        one("variables*100000 runs=10000", head + '"runs":10000,"seed":1,"variables":[%s]}' % items(UNIFORM, 100_000)),
        one("runs=1e7", head + '"runs":10000000,"seed":1,"variables":[%s]}' % (UNIFORM % 0)),
        one("objectives*100000", head + '"runs":1000,"seed":1,"variables":[%s],"objective_function":"%s"}'
            % (UNIFORM % 0, objectives)),
        one("discrete values*1e6 runs=100000",
            head + '"runs":100000,"seed":1,"variables":[{"name":"x0","distribution":"discrete","params":'
            '{"values":[%s],"probabilities":[%s]}}]}' % (numbers(MILLION), repeat("0.000001", MILLION))),
    ]


def _time_series():
    out = [one("horizons*%d pct_levels*20000" % h,
               '{"engine_type":"time_series","runs":100,"seed":1,"time_series_config":{"horizons":[%s],'
               '"pct_levels":[%s]}}' % (repeat("1", h), repeat("50", 20_000)))
           for h in (200, 1000, 2000)]
    out.append(one("horizons=[1000000] runs=100", '{"engine_type":"time_series","runs":100,"seed":1,'
                   '"time_series_config":{"horizons":[1000000]}}'))
    out.append(one("runs=1e7", '{"engine_type":"time_series","runs":10000000,"seed":1,'
                   '"time_series_config":{"horizons":[12]}}'))
    return out


def _datasets():
    """Six rounds of an 80 MB string opened, streamed and closed; the worker's VmRSS should come back."""
    value = '"' + "a" * (REQUEST_MAX - 1_000_000) + '"'

    def steps():
        for r in range(6):
            reply = yield "round %d dataset_open string*%d" % (r, len(value) - 2), \
                '{"type":"dataset_open","name":"big%d","value":%s}' % (r, value)
            handle = _member(reply, "handle")
            if not handle:
                return
            reply = yield "round %d stream_open" % r, \
                '{"type":"stream_open","handle":%s,"chunk_rows":1000000}' % json.dumps(handle)
            cursor = _member(reply, "cursor")
            if cursor:
                yield "round %d stream_next" % r, '{"type":"stream_next","cursor":%s}' % json.dumps(cursor)
                yield "round %d stream_close" % r, '{"type":"stream_close","cursor":%s}' % json.dumps(cursor)
            yield "round %d dataset_close" % r, '{"type":"dataset_close","handle":%s}' % json.dumps(handle)
    return [Case("dataset_open string*79e6, stream, dataset_close, 6 rounds", steps, rss=True)]


def _resident_lists():
    """A resident list of a million numbers, named by batch items and pipeline nodes whose results together
    pass the frame."""
    def steps():
        reply = yield "dataset_open list*1e6", '{"type":"dataset_open","name":"numbers","value":[%s]}' % (
            numbers(MILLION, 1_000_003))
        handle = _member(reply, "handle")
        if not handle:
            return
        ref = json.dumps("@" + handle)
        item = '{"module":"sorting","function":"quicksort","args":[%s]}' % ref
        yield "batch quicksort(@ds)*16", '{"type":"batch_execute","requests":[%s]}' % repeat(item, 16)
        node = '{"module":"set_ops","function":"to_set","args":[%s]}' % ref
        yield "pipeline to_set(@ds)*16", '{"type":"pipeline_execute","nodes":[%s]}' % repeat(node, 16)
        yield "dataset_close", '{"type":"dataset_close","handle":%s}' % json.dumps(handle)
    return [Case("dataset list*1e6 in batches and pipelines", steps, rss=True)]


# Values that are not JSON, each with the rest of its request (the request ends inside a truncated one):
# each must be refused, and were one stored, what it answers streamed or named must still be JSON.
HOSTILE_VALUES = (
    '[1,@@,"ab\\q",{"a":},nan,[1,,2]]}',
    '[1,2',
    '{"a":[1,{"b":',
    '["a\x00b","c\x1fd"]}',
    '["abc',
    '["\\x"]}',
    '[1,,2]}',
    '[1,2,]}',
    '{"a":1,}}',
    '[NaN,Infinity,-Infinity]}',
    '[True,undefined]}',
    '[[1,2}',
    '[1,@@,3]}',
)


def _hostile_datasets():
    """Each hostile value opened; should one be stored, it is streamed, named by a batch item and closed."""
    def steps():
        for i, value in enumerate(HOSTILE_VALUES):
            label = "hostile %d %s" % (i, json.dumps(value)[:40])
            reply = yield label + " dataset_open", '{"type":"dataset_open","name":"hostile","value":' + value
            handle = _member(reply, "handle")
            if not handle:
                continue
            reply = yield label + " stream_open", '{"type":"stream_open","handle":%s}' % json.dumps(handle)
            cursor = _member(reply, "cursor")
            if cursor:
                yield label + " stream_next", '{"type":"stream_next","cursor":%s}' % json.dumps(cursor)
                yield label + " stream_close", '{"type":"stream_close","cursor":%s}' % json.dumps(cursor)
            item = '{"module":"sorting","function":"quicksort","args":[%s]}' % json.dumps("@" + handle)
            yield label + " batch quicksort(@ds)", '{"type":"batch_execute","requests":[%s]}' % item
            yield label + " dataset_close", '{"type":"dataset_close","handle":%s}' % json.dumps(handle)
    return [Case("hostile dataset values opened, streamed, named and closed", steps)]


def _column_rank_table():
    def steps():
        reply = yield "column_rank_init entries*3e6", '{"type":"column_rank_init","entries":[%s]}' % items(
            '{"column":"c%d"}', 3 * MILLION)
        if _member(reply, "status") != "ok":
            return
        yield "column_rank_query top_k=1e6", '{"type":"column_rank_query","hint":"c1","top_k":1000000}'
        yield "column_rank_batch requests*1000 top_k=1e6", '{"type":"column_rank_batch","requests":[%s]}' % (
            repeat('{"hint":"c1","top_k":1000000}', 1000))
    return [Case("column_rank_init entries*3e6, queries", steps, rss=True)]


def _member(reply, name):
    try:
        v = json.loads(reply) if reply else None
    except ValueError:
        return None
    return v.get(name) if isinstance(v, dict) else None


def units():
    """[(engine, make)]: one unit per engine or resident kind; make() builds its cases, in the process that
    sends them."""
    return _table()


def _table():
    ss = '{"engine_type":"string_similarity",'
    return [
        ("string_similarity", lambda: [
            one("columns*1e6", ss + '"hint_words":["gross","margin"],"columns":[%s],"threshold":0}'
                % items('"GrossMargin%d"', MILLION)),
            one("hint_words*1e6 columns*1000", ss + '"hint_words":[%s],"columns":[%s]}'
                % (items('"w%d"', MILLION), items('"GrossMargin%d"', 1000))),
        ]),
        ("column_rank", lambda: [
            one("hint_words*1e6", '{"engine_type":"column_rank","hint_words":[%s],"candidates":[%s]}'
                % (items('"w%d"', MILLION), items('{"column":"c%d"}', 1024))),
            one("candidates*1e6 top_k=0", '{"engine_type":"column_rank","hint_words":["c"],"top_k":0,'
                '"candidates":[%s]}' % items('{"column":"c%d"}', MILLION)),
        ]),
        ("field_map", lambda: [
            one("data fields*1e6", '{"engine_type":"field_map","data":{%s}}' % items('"f%d":[1,2]', MILLION)),
            one("data revenue*5e6", '{"engine_type":"field_map","data":{"revenue":[%s],"cost":[50,80]}}'
                % numbers(5 * MILLION)),
        ]),
        ("column_profile", lambda: [
            one("columns*1e6", '{"engine_type":"column_profile","columns":{%s}}'
                % items('"c%d":{"values":[1,2]}', MILLION)),
            one("values*5e6", '{"engine_type":"column_profile","columns":{"price":{"values":[%s]}}}'
                % numbers(5 * MILLION, MILLION)),
            one("strings*3e6", '{"engine_type":"column_profile","columns":{"sku":{"strings":[%s]}}}'
                % items('"A%d"', 3 * MILLION)),
        ]),
        ("column_match", lambda: [
            one("columns_a*3000 columns_b*3000", '{"engine_type":"column_match","min_confidence":0,'
                '"columns_a":[%s],"columns_b":[%s]}'
                % (items('{"name":"revenue%d","semantic_type":"currency","polarity":1}', 3000),
                   items('{"name":"revenue%d","semantic_type":"currency","polarity":1}', 3000))),
            one("columns_a*1e6", '{"engine_type":"column_match","min_confidence":0,"columns_a":[%s],'
                '"columns_b":[{"name":"revenue","semantic_type":"currency"}]}'
                % items('{"name":"revenue%d","semantic_type":"currency"}', MILLION)),
        ]),
        ("join_detect", lambda: [
            one("columns*5000", '{"engine_type":"join_detect","min_confidence":0,"columns":{%s}}'
                % items('"s%d.id":{"values":[1,2,3],"unique_ratio":1.0}', 5000)),
            one("values*5e6", '{"engine_type":"join_detect","min_confidence":0,"columns":{'
                '"a.id":{"values":[%s]},"b.id":{"values":[%s]}}}' % (numbers(5 * MILLION), numbers(5 * MILLION))),
        ]),
        ("relation_detect", lambda: [
            one("columns*3000", '{"engine_type":"relation_detect","source":"s","columns":{%s}}'
                % items('"c%d":[1,2,3,4]', 3000)),
            one("values*3e6", '{"engine_type":"relation_detect","columns":{"a":[%s],"b":[%s],"c":[%s]}}'
                % (numbers(3 * MILLION, 7), numbers(3 * MILLION, 11), numbers(3 * MILLION, 13))),
        ]),
        ("repo_classifier", lambda: [
            one("files*1e6", '{"engine_type":"repo_classifier","languages":[{"language":"Python","rank":1,'
                '"suffixes":[".py"]}],"files":[%s]}' % items('{"path":"a/b%d.py","suffix":".py"}', MILLION)),
            one("languages*10000 files*10000", '{"engine_type":"repo_classifier","top_k":0,"languages":[%s],'
                '"files":[%s]}' % (items('{"language":"L%d","rank":1,"suffixes":[".py"]}', 10_000),
                                   items('{"path":"a/b%d.py","suffix":".py"}', 10_000))),
        ]),
        ("monte_carlo", lambda: _simulation("monte_carlo")),
        ("importance_sampling", lambda: _simulation("importance_sampling",
                                            '"importance_sampling_config":{"target_threshold":0.5},')),
        ("lhs", lambda: _simulation("lhs")),
        ("qmc_sobol", lambda: _simulation("qmc_sobol")),
        ("sensitivity", lambda: _simulation("sensitivity")),
        ("compare", lambda: [
            one("scenarios*1e6", '{"engine_type":"compare","runs":10,"scenarios":[%s]}' % repeat("{}", MILLION)),
            one("scenario name*34e6", '{"engine_type":"compare","runs":1,"scenarios":[{"name":"%s"}]}'
                % ("n" * 34_000_000)),
            one("scenarios*500 variables*1000", '{"engine_type":"compare","runs":1000,"scenarios":[%s]}'
                % repeat('{"variables":[%s]}' % items(UNIFORM, 1000), 500)),
        ]),
        ("decision_tree", lambda: [
            one("paths*1e6", '{"engine_type":"decision_tree","runs":1000000,"decision_tree_config":{"paths":[%s]}}'
                % repeat("{}", MILLION)),
            one("path variables*100000 runs=10000", '{"engine_type":"decision_tree","runs":10000,'
                '"decision_tree_config":{"paths":[{"variables":[%s]}]}}' % items(UNIFORM, 100_000)),
        ]),
        ("scenario", lambda: [
            one("scenarios*1e6", '{"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[%s]}}'
                % repeat("{}", MILLION)),
            one("scenario variables*100000", '{"engine_type":"scenario","runs":10000,"variables":[%s],'
                '"scenario_config":{"scenarios":[{"name":"a","probability":1}]}}' % items(UNIFORM, 100_000)),
        ]),
        ("time_series", lambda: _time_series()),
        ("bootstrap", lambda: [
            one("historical_data*5e6 runs=10000", '{"engine_type":"bootstrap","runs":10000,"seed":1,'
                '"bootstrap_config":{"statistic":"median","historical_data":[%s]}}' % numbers(5 * MILLION)),
            one("runs=1e7", '{"engine_type":"bootstrap","runs":10000000,"seed":1,"bootstrap_config":'
                '{"historical_data":[1,2,3,4,5,6,7,8,9,10]}}'),
        ]),
        ("mcmc", lambda: [
            one("observed_data*5e6", '{"engine_type":"mcmc","runs":3000,"seed":1,"mcmc_config":'
                '{"observed_data":[%s]}}' % numbers(5 * MILLION)),
            one("chains=1e6", '{"engine_type":"mcmc","runs":3000,"seed":1,"mcmc_config":{"chains":1000000,'
                '"observed_data":[4.9,5.1,5.3]}}'),
            one("burn_in=1e9", '{"engine_type":"mcmc","runs":3000,"seed":1,"mcmc_config":{"burn_in":1000000000,'
                '"observed_data":[4.9,5.1,5.3]}}'),
        ]),
        ("pipeline_execute", lambda: [
            one('"$"+9*1e6', '{"type":"pipeline_execute","nodes":[{"module":"set_ops","function":"to_set",'
                '"args":[[3,1,3,2]]},{"module":"set_ops","function":"set_cardinality","args":["$%s"]}]}'
                % ("9" * MILLION)),
        ]),
        ("query_execute", lambda: [
            one("rows*1e6 x 6", '{"type":"query_execute","columns":["a","b","c","d","e","f"],"rows":[%s],'
                '"ops":[{"op":"sort","by":"a"}]}' % ",".join(
                    "[%d,%d,%d,%d,%d,%d]" % ((i,) * 6) for i in range(100_000, 100_000 + MILLION))),
            one("join 100000 x 1000 rows of one key", '{"type":"query_execute","columns":["k","x"],"rows":[%s],'
                '"tables":[{"name":"t","columns":["k","y"],"rows":[%s]}],"ops":[{"op":"join","table":"t",'
                '"on":"k"}]}' % (items("[0,%d]", 100_000), items("[0,%d]", 1000))),
        ]),
        ("datasets", lambda: _datasets()),
        ("dataset references", lambda: _resident_lists()),
        ("hostile datasets", lambda: _hostile_datasets()),
        ("column_rank_init", lambda: _column_rank_table()),
    ]
