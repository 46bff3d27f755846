#!/usr/bin/env python3
"""The edge probe's judgment of single replies: each kind it flags, and the
replies beside them it leaves alone."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edges  # noqa: E402


def leaf(name, type_, pos=0):
    return edges.Leaf(pos, None, name, type_)


ANSWER = '{"result":0.0}'
NON_FINITE = ('{"error":"non_finite_result: m.f produced a non-finite Float64","error_code":"non_finite_result",'
              '"error_message":"m.f produced a non-finite Float64"}')


def refusal(message):
    return ('{"error":"invalid_arguments: %s","error_code":"invalid_arguments","error_message":"%s"}'
            % (message, message))


class Judge(unittest.TestCase):
    def flags(self, lf, what, reply, base_ok=True, label="x"):
        return edges.judge(lf, label, what, reply, base_ok)

    def test_each_kind_is_flagged(self):
        cases = [
            (leaf("n_components", "Int"), "negative", ANSWER, "negative_count"),
            (leaf("width", "Float64"), "negative", '{"result":-45.0}', "negative_count"),
            (leaf("lam", "Float64"), "negative", '{"result":[]}', "negative_count"),
            (leaf("p", "Float64"), "outside01", '{"result":true}', "probability_outside"),
            (leaf("swap_probability", "Float64"), "outside01", '{"result":[1,2]}', "probability_outside"),
            (leaf("column", "Int"), "negative", ANSWER, "index_outside"),
            (leaf("index", "Int"), "past_end", ANSWER, "index_outside"),
            (leaf("height", "Int"), "zero", '{"result":1.0}', "empty_image"),
            (leaf("pixels", {"list": "Float64"}), "short", ANSWER, "length_mismatch"),
            (leaf("values", {"list": "Float64"}), "empty_list", ANSWER, "empty_input"),
            (leaf("values", {"list": "Float64"}), "empty_list", '{"result":-1}', "empty_input"),
            (leaf("group_size", "Int"), "negative", NON_FINITE, "no_value_non_finite"),
            (leaf("p", "Float64"), "outside01", NON_FINITE, "no_value_non_finite"),
            (leaf("runs_allowed", "Float64"), "tiny", refusal("runs_allowed + runs_scored must not be zero"),
             "underflow_refused"),
            (leaf("area", "Float64"), "tiny", refusal("area must not be below 1e-30 in magnitude, got 1e-300"),
             "tiny_cut"),
            (leaf("x", "Float64", pos=1), "negative", refusal("the input has no value"), "unnamed_refusal"),
            (leaf("x", "Float64", pos=1), "negative",
             refusal("non_finite_result: the result is NaN; from the arguments 0 = -1, 2 = 1"), "unnamed_refusal"),
        ]
        for lf, what, reply, kind in cases:
            with self.subTest(name=lf.name, what=what, kind=kind):
                self.assertIn(kind, self.flags(lf, what, reply))

    def test_sound_replies_pass(self):
        cases = [
            # A refusal that names the argument, by name or by position.
            (leaf("p", "Float64"), "outside01", refusal("p = 1.5 is outside [0, 1]")),
            (leaf(None, "Float64", pos=2), "negative", refusal("argument 2 = -1 must not be negative")),
            # A non-finite result's detail lists the arguments it came from.
            (leaf("scale", "Float64", pos=1), "negative",
             refusal("non_finite_result: the result is NaN; from the arguments 0 = a list of 3, 1 = -1e+300")),
            # An interest rate below zero is defined.
            (leaf("rate", "Float64"), "negative", '{"result":0.97}'),
            # No input: an empty list back, a count of none, false.
            (leaf("values", {"list": "Float64"}), "empty_list", '{"result":[]}'),
            (leaf("flags", {"list": "Bool"}), "empty_list", '{"result":0}'),
            (leaf("values", {"list": "Float64"}), "empty_list", '{"result":false}'),
            (leaf("values", {"list": "Float64"}), "empty_list", '{"result":2.5}'),
            # A pole is infinite: non_finite_result at a zero is not judged here.
            (leaf("distance", "Float64"), "zero", NON_FINITE),
            # A tiny value refused for another reason than being zero.
            (leaf("x", "Float64"), "tiny", refusal("x = 1e-300 is below the table's range")),
            # A value for an edge inside the domain.
            (leaf("n", "Int"), "zero", ANSWER),
            (leaf("p", "Float64"), "zero", ANSWER),
        ]
        for lf, what, reply in cases:
            with self.subTest(name=lf.name, what=what, reply=reply):
                self.assertEqual([], self.flags(lf, what, reply))

    def test_a_status_told_in_band_is_no_answer(self):
        sig = {"result": {"record": "Fit", "fields": [{"name": "values", "type": {"list": "Float64"}},
                                                      {"name": "status", "type": "Int"}]}}
        base = edges.status_of(sig, {"__corvane_struct": "Fit", "v": [[1.0], 0]})
        lf = leaf("n", "Int")
        told = '{"result":{"__corvane_struct":"Fit","v":[[],3]}}'
        untold = '{"result":{"__corvane_struct":"Fit","v":[[],0]}}'
        self.assertEqual([], edges.judge(lf, "x", "negative", told, True, base, sig))
        self.assertEqual(["negative_count"], edges.judge(lf, "x", "negative", untold, True, base, sig))

    def test_a_failing_base_call_flags_no_answer(self):
        # Moving one argument of a call that fails says nothing of that argument.
        self.assertEqual([], self.flags(leaf("n", "Int"), "negative", ANSWER, base_ok=False))

    def test_edges_follow_type_and_name(self):
        args = [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 2, 3, 1]
        lv = [leaf("pixels", {"list": "Float64"}, 0), leaf("width", "Int", 1), leaf("height", "Int", 2),
              leaf("index", "Int", 3)]
        labels = {what for _, _, what in edges.edges(lv[0], args[0], lv, args)}
        self.assertTrue({"empty_list", "one", "zeros", "negative_list", "short"} <= labels)
        index_edges = {label: value for label, value, _ in edges.edges(lv[3], 1, lv, args)}
        self.assertEqual(6, index_edges["one past the end"])
        prob = {label for label, _, _ in edges.edges(leaf("p", "Float64"), 0.5, [], [0.5])}
        self.assertTrue({"-0.5", "1.5", "1e-300", "-0.0"} <= prob)


if __name__ == "__main__":
    unittest.main()
