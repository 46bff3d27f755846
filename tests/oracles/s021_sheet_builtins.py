"""The built-in function table of tests/library/s021/sheet.builtins.cases.

Each row is a small workbook (constant cells), one formula and the value the
function rules give for it, written out by hand. With no argument the script
re-derives the oracle-checked rows with Python's standard library (datetime
for serials from 61, statistics and fractions for STDEV, heapq for LARGE, re
for wildcards, sqlite3 for conditional counts and sums) and checks that the
case file still holds exactly the rows below; with --write it writes the file.
"""
import datetime
import fractions
import heapq
import json
import math
import os
import re
import sqlite3
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "library", "s021", "sheet.builtins.cases")
ERR = {"#NULL!": 1, "#DIV/0!": 2, "#VALUE!": 3, "#REF!": 4, "#NAME?": 5, "#NUM!": 6, "#N/A": 7}


def N(x):
    return (1, float(x), "", "")


def T(s):
    return (2, 0.0, s, "")


def B(b):
    return (3, 1.0 if b else 0.0, "", "")


def E(name):
    return (4, 0.0, "", name)


def U(reason):
    return (6, 0.0, reason, reason)


def cell(addr, value):
    """A constant cell line: numbers, bools, error texts ('#N/A') or texts ('s:x')."""
    if isinstance(value, bool):
        return "C\t0\t%s\tb\t%d" % (addr, 1 if value else 0)
    if isinstance(value, (int, float)):
        return "C\t0\t%s\tn\t%r" % (addr, float(value))
    if value in ERR:
        return "C\t0\t%s\te\t%s" % (addr, value)
    assert value.startswith("s:")
    return "C\t0\t%s\ts\t%s" % (addr, value[2:])


def column(letter, values, start=1):
    return [cell("%s%d" % (letter, start + i), v) for i, v in enumerate(values) if v is not None]


# (title, cells, formula, expected[, formula cell, flag, extra lines])
SECTIONS = []


def section(name, rows):
    SECTIONS.append((name, rows))


col_1357 = column("A", [1, 3, 5, 7])
col_7531 = column("A", [7, 5, 3, 1])
tab = column("A", [10, 20, 30]) + column("B", ["s:ten", "s:twenty", "s:thirty"])
section("OFFSET, INDEX and INDIRECT", [
    ("moved range keeps its size", col_1357, "SUM(OFFSET(A1:A2,1,0))", N(8)),
    ("height and width", col_1357, "SUM(OFFSET(A1,0,0,3,1))", N(9)),
    ("negative sizes extend up", col_1357, "SUM(OFFSET(A3,0,0,-2,1))", N(8)),
    ("off the sheet", [], "OFFSET(A1,-1,0)", E("#REF!")),
    ("zero height", [], "OFFSET(A1,0,0,0)", E("#REF!")),
    ("last row", [], "ROW(OFFSET(A1,1048575,0))", N(1048576)),
    ("past the last row", [], "OFFSET(A1,1048576,0)", E("#REF!")),
    ("truncated offsets", col_1357, "OFFSET(A1,1.9,-0.9)", N(3)),
    ("rows as text", col_1357, "OFFSET(A1,\"2\",0)", N(5)),
    ("rows as bad text", [], "OFFSET(A1,\"x\",0)", E("#VALUE!")),
    ("rows error", [], "OFFSET(A1,#N/A,0)", E("#N/A")),
    ("not a range", [], "OFFSET(5,0,0)", E("#VALUE!")),
    ("empty height keeps 1", column("A", [1, 2, 3]) + column("B", [4]) + column("C", [5]), "SUM(OFFSET(A1,0,0,,3))", N(10)),
    ("two arguments", [], "OFFSET(A1,1)", E("#VALUE!")),
    ("INDEX cell", column("C", [1, 2, 3]), "INDEX(A1:C3,2,3)", N(2)),
    ("INDEX whole row", column("A", [1, 2]) + column("B", [3, 4]) + column("C", [5, 6]), "SUM(INDEX(A1:C3,2,0))", N(12)),
    ("INDEX whole column", column("B", [1, 2, 3]), "SUM(INDEX(A1:C3,0,2))", N(6)),
    ("INDEX column default", column("A", [1, 2, 3]), "INDEX(A1:C3,2)", N(2)),
    ("INDEX single row counts columns", [cell("C1", 9)], "INDEX(A1:E1,3)", N(9)),
    ("INDEX empty column argument", column("A", [1, 2]) + column("B", [3, 4]), "SUM(INDEX(A1:C3,2,))", N(6)),
    ("INDEX negative column", column("A", [1, 2]), "INDEX(A1:C3,2,-1)", N(2)),
    ("INDEX negative row", [], "INDEX(A1:C3,-1,1)", E("#VALUE!")),
    ("INDEX row past the end", [], "INDEX(A1:C3,4,1)", E("#REF!")),
    ("INDEX of an array", [], "INDEX({1,2;3,4},2,1)", N(3)),
    ("INDEX sub-array", [], "SUM(INDEX({1,2;3,4},0,2))", N(6)),
    ("INDEX whole array", [], "SUM(INDEX({1,2;3,4},0,0))", N(10)),
    ("INDEX of a number", [], "INDEX(5,1)", E("#VALUE!")),
    ("INDIRECT", [cell("B2", 4)], "INDIRECT(\"B2\")", N(4)),
    ("INDIRECT other sheet, any case", [], "SUM(INDIRECT(\"two!A1:B3\"))", N(7), None, None, ["C\t1\tB3\tn\t7"]),
    ("INDIRECT quoted sheet", [], "INDIRECT(\"'it''s'!A1\")", N(8), None, None, ["C\t2\tA1\tn\t8"]),
    ("INDIRECT R1C1", [], "INDIRECT(\"A1\",FALSE)", U("INDIRECT_R1C1")),
    ("INDIRECT R1C1 zero", [], "INDIRECT(\"A1\",0)", U("INDIRECT_R1C1")),
    ("INDIRECT A1 style", [cell("A2", 3)], "INDIRECT(\"A2\",TRUE)", N(3)),
    ("INDIRECT empty style", [cell("A2", 3)], "INDIRECT(\"A2\",)", N(3)),
    ("INDIRECT missing sheet", [], "INDIRECT(\"nope!A1\")", E("#REF!")),
    ("INDIRECT A0", [], "INDIRECT(\"A0\")", E("#REF!")),
    ("INDIRECT number", [], "INDIRECT(12)", E("#REF!")),
    ("INDIRECT empty text", [], "INDIRECT(\"\")", E("#REF!")),
    ("INDIRECT whole column", [], "ROWS(INDIRECT(\"A:A\"))", N(1048576)),
])

section("ROW, COLUMN, ROWS, ISNUMBER and ISBLANK", [
    ("ROW here", [], "ROW()", N(5), "C5"),
    ("COLUMN here", [], "COLUMN()", N(3), "C5"),
    ("ROW of a range", [], "ROW(B7:D9)", N(7)),
    ("ROW array in an array formula", [], "SUM(ROW(B7:D9))", N(24), "J1", "a"),
    ("COLUMN array", [], "SUMPRODUCT(COLUMN(B7:D9))", N(9)),
    ("ROW single row builds no array", [], "ROW(B7:D7)", N(7), "J1", "a"),
    ("ROW of a number", [], "ROW(5)", E("#VALUE!")),
    ("ROW of a text", [], "ROW(\"A1\")", E("#VALUE!")),
    ("ROW of an error", [], "ROW(#N/A)", E("#N/A")),
    ("ROW two arguments", [], "ROW(A1,A2)", E("#VALUE!")),
    ("ROWS of a range", [], "ROWS(A1:C4)", N(4)),
    ("ROWS of an array", [], "ROWS({1,2,3;4,5,6})", N(2)),
    ("ROWS of a number", [], "ROWS(7)", E("#VALUE!")),
    ("ISNUMBER", [], "ISNUMBER(1)", B(True)),
    ("ISNUMBER text", [], "ISNUMBER(\"1\")", B(False)),
    ("ISNUMBER cell", [cell("A1", 2)], "ISNUMBER(A1)", B(True)),
    ("ISNUMBER error", [], "ISNUMBER(1/0)", B(False)),
    ("ISBLANK never filled", [], "ISBLANK(A1)", B(True)),
    ("ISBLANK empty text", [cell("A1", "s:")], "ISBLANK(A1)", B(False)),
    ("ISBLANK direct empty text", [], "ISBLANK(\"\")", B(False)),
    ("ISBLANK without an argument", [], "ISBLANK()", E("#VALUE!")),
    ("ISNUMBER of unsupported", [], "ISNUMBER(FOO(1))", U("FOO")),
])

lookup_col = column("A", [1, 2, 2, 2, 3]) + column("B", [10, 20, 21, 22, 30])
section("VLOOKUP, MATCH and LOOKUP", [
    ("VLOOKUP ascending", column("A", [10, 20, 30]) + column("B", [1, 2, 3]), "VLOOKUP(25,A1:B3,2)", N(2)),
    ("VLOOKUP below the first", column("A", [10, 20, 30]), "VLOOKUP(5,A1:B3,2)", E("#N/A")),
    ("VLOOKUP exact first of equals", lookup_col, "VLOOKUP(2,A1:B5,2,FALSE)", N(20)),
    ("VLOOKUP ascending last of equals", lookup_col, "VLOOKUP(2,A1:B5,2,TRUE)", N(22)),
    ("VLOOKUP unsorted stops at 7", column("A", [1, 7, 2, 3]) + column("B", [1, 2, 3, 4]), "VLOOKUP(3,A1:B4,2)", N(1)),
    ("VLOOKUP column 1.9", tab, "VLOOKUP(20,A1:B3,1.9,FALSE)", N(20)),
    ("VLOOKUP column 0.5", tab, "VLOOKUP(20,A1:B3,0.5,FALSE)", E("#VALUE!")),
    ("VLOOKUP column as text", tab, "VLOOKUP(20,A1:B3,\"2\",FALSE)", T("twenty")),
    ("VLOOKUP column as bad text", tab, "VLOOKUP(20,A1:B3,\"two\",FALSE)", E("#VALUE!")),
    ("VLOOKUP column TRUE", tab, "VLOOKUP(20,A1:B3,TRUE,FALSE)", N(20)),
    ("VLOOKUP column past the width", column("A", [1]), "VLOOKUP(99,A1:A3,2)", E("#REF!")),
    ("VLOOKUP wildcard", column("A", ["s:abcd", "s:ABC"]) + column("B", [1, 2]), "VLOOKUP(\"a?c\",A1:B2,2,FALSE)", N(2)),
    # "?" takes one character however many bytes it has: "café" (5 bytes)
    # is caf? and "cafés" is not
    ("VLOOKUP wildcard over a two-byte character", column("A", ["s:cafés", "s:café"]) + column("B", [1, 2]),
     "VLOOKUP(\"caf?\",A1:B2,2,FALSE)", N(2)),
    ("VLOOKUP wildcard literal in ascending", column("A", ["s:a?c"]) + column("B", [5]), "VLOOKUP(\"a?c\",A1:B1,2,TRUE)", N(5)),
    ("VLOOKUP empty answer cell stores 0", column("A", [1]), "VLOOKUP(1,A1:B1,2,FALSE)", N(0)),
    ("VLOOKUP error answer", column("A", [1]) + column("B", ["#DIV/0!"]), "VLOOKUP(1,A1:B1,2,FALSE)", E("#DIV/0!")),
    ("VLOOKUP numbers stored as text", column("A", ["s:1"]), "VLOOKUP(1,A1:B1,1,FALSE)", E("#N/A")),
    ("VLOOKUP array table", [], "VLOOKUP(1,{1,2},2)", E("#VALUE!")),
    ("VLOOKUP error table", [], "VLOOKUP(1,#REF!,2)", E("#REF!")),
    ("VLOOKUP text 10 skipped", column("A", ["s:10", 5, 10]) + column("B", [1, 2, 3]), "VLOOKUP(10,A1:B3,2,FALSE)", N(3)),
    ("VLOOKUP two arguments", [], "VLOOKUP(1,A1:B2)", E("#VALUE!")),
    ("MATCH ascending", col_1357, "MATCH(5,A1:A4)", N(3)),
    ("MATCH ascending between", col_1357, "MATCH(4,A1:A4)", N(2)),
    ("MATCH below all", col_1357, "MATCH(0,A1:A4)", E("#N/A")),
    ("MATCH exact missing", col_1357, "MATCH(4,A1:A4,0)", E("#N/A")),
    ("MATCH descending", col_7531, "MATCH(6,A1:A4,-1)", N(1)),
    ("MATCH descending above all", col_7531, "MATCH(8,A1:A4,-1)", E("#N/A")),
    ("MATCH descending last", col_7531, "MATCH(1,A1:A4,-1)", N(4)),
    ("MATCH positions count gaps", [cell("A2", 3), cell("A5", 9)], "MATCH(9,A1:A6,0)", N(5)),
    ("MATCH ascending over gaps", [cell("A2", 3), cell("A5", 9)], "MATCH(5,A1:A6,1)", N(2)),
    ("MATCH type 0.5", col_1357, "MATCH(4,A1:A4,0.5)", N(2)),
    ("MATCH type -0.25", col_7531, "MATCH(6,A1:A4,-0.25)", N(1)),
    ("MATCH type text 0", col_1357, "MATCH(4,A1:A4,\"0\")", E("#N/A")),
    ("MATCH type text zero", col_1357, "MATCH(4,A1:A4,\"zero\")", E("#VALUE!")),
    ("MATCH omitted type is exact", col_1357, "MATCH(4,A1:A4,)", E("#N/A")),
    ("MATCH wildcard in a row array", [], "MATCH(\"b*\",{\"abc\",\"Bcd\"},0)", N(2)),
    ("MATCH wildcard one character", [], "MATCH(\"?b\",{\"ééb\",\"éB\"},0)", N(2)),
    ("MATCH asterisk literal ascending", [], "MATCH(\"b*\",{\"abc\",\"Bcd\"},1)", N(1)),
    ("MATCH 2x2 range", [], "MATCH(1,A1:B2)", E("#N/A")),
    ("MATCH 2x2 array", [], "MATCH(1,{1,2;3,4})", E("#N/A")),
    ("MATCH single number line", [], "MATCH(1,1)", E("#N/A")),
    ("MATCH one cell", [cell("A1", 5)], "MATCH(5,A1)", N(1)),
    ("MATCH in a row", column("A", []) + [cell("A1", 1), cell("B1", 3), cell("C1", 5)], "MATCH(3,A1:C1,0)", N(2)),
    ("LOOKUP vector form", col_1357[:0] + column("A", [1, 3, 5]) + column("B", [10, 30, 50]), "LOOKUP(4,A1:A3,B1:B3)", N(30)),
    ("LOOKUP vector below", column("A", [1, 3, 5]) + column("B", [10, 30, 50]), "LOOKUP(0,A1:A3,B1:B3)", E("#N/A")),
    ("LOOKUP vector above", column("A", [1, 3, 5]) + column("B", [10, 30, 50]), "LOOKUP(9,A1:A3,B1:B3)", N(50)),
    ("LOOKUP short result vector reads below it", column("A", [1, 3, 5]) + column("B", [10, 30]) + [cell("B3", 99)], "LOOKUP(9,A1:A3,B1:B2)", N(99)),
    ("LOOKUP array form column", column("A", [1, 2, 3]) + column("B", [7, 8, 9]), "LOOKUP(2,A1:B3)", N(8)),
    ("LOOKUP array form row", [cell("A1", 1), cell("B1", 2), cell("C1", 3), cell("A2", 7), cell("B2", 8), cell("C2", 9)], "LOOKUP(2,A1:C2)", N(8)),
    ("LOOKUP unsorted range stops", column("A", [1, 7, 2, 3]) + column("B", [11, 17, 12, 13]), "LOOKUP(3,A1:A4,B1:B4)", N(11)),
    ("LOOKUP unsorted array full pass", [], "LOOKUP(3,{1,7,2,3})", N(3)),
    ("LOOKUP block array scans every element", [], "LOOKUP(2,{1,\"a\";2,\"b\"})", N(2)),
    ("LOOKUP single value", [], "LOOKUP(5,4)", N(4)),
    ("LOOKUP single value greater", [], "LOOKUP(5,6)", E("#N/A")),
    ("LOOKUP single value error", [], "LOOKUP(5,#DIV/0!)", E("#N/A")),
    ("LOOKUP single value result", [], "LOOKUP(5,4,\"x\")", T("x")),
    ("LOOKUP error lookup value", [], "LOOKUP(#DIV/0!,4)", E("#DIV/0!")),
    ("LOOKUP texts literally", column("A", ["s:b*", "s:bz"]) + column("B", [1, 2]), "LOOKUP(\"b*\",A1:A2,B1:B2)", N(1)),
    ("LOOKUP one argument", [], "LOOKUP(1)", E("#VALUE!")),
])

crit_sheet = [cell("A2", 5), cell("A3", "s:")]
section("COUNTIF, COUNTIFS, SUMIF and SUMIFS", [
    ("COUNTIF blank criterion counts cells not stored", crit_sheet, "COUNTIF(A1:A10,\"\")", N(9)),
    ("COUNTIF non-blank", crit_sheet, "COUNTIF(A1:A10,\"<>\")", N(1)),
    ("COUNTIF empty criterion cell selects zeros", column("A", [0, "s:0", None]) + [cell("A4", 1)], "COUNTIF(A1:A4,B1)", N(2)),
    ("COUNTIF equals zero skips empty", [cell("A2", 1)], "COUNTIF(A1:A3,\"=0\")", N(0)),
    ("COUNTIF not zero counts empty", [cell("A2", 1)], "COUNTIF(A1:A3,\"<>0\")", N(3)),
    ("COUNTIF number criterion", column("A", [5, "s:5", "s: 5 ", True]), "COUNTIF(A1:A4,5)", N(3)),
    ("COUNTIF bool words", column("A", [True, False, 1, "s:TRUE"]), "COUNTIF(A1:A4,\"tRuE\")", N(1)),
    ("COUNTIF leading blank is text", column("A", [True, "s: TRUE"]), "COUNTIF(A1:A2,\" TRUE\")", N(1)),
    ("COUNTIF wildcard", column("A", ["s:ABC", "s:a", "s:ba"]), "COUNTIF(A1:A3,\"a*\")", N(2)),
    ("COUNTIF question mark", column("A", ["s:ab", "s:a", "s:abc"]), "COUNTIF(A1:A3,\"a?\")", N(1)),
    # é, 日 and 😀 are one character each (2, 3 and 4 bytes); "ab" two, "" none
    ("COUNTIF question mark takes a character", column("A", ["s:é", "s:日", "s:😀", "s:ab", "s:"]),
     "COUNTIF(A1:A5,\"?\")", N(3)),
    ("COUNTIF two question marks", column("A", ["s:é", "s:aé", "s:日本", "s:😀😀😀"]), "COUNTIF(A1:A4,\"??\")", N(2)),
    ("COUNTIF ordering is literal", column("A", ["s:A", "s:", "s:b"]), "COUNTIF(A1:A3,\"<a*\")", N(2)),
    ("COUNTIF escaped star", column("A", ["s:*", "s:x"]), "COUNTIF(A1:A2,\"~*\")", N(1)),
    ("COUNTIF tilde without wildcard", column("A", ["s:A~B", "s:ab"]), "COUNTIF(A1:A2,\"a~b\")", N(1)),
    ("COUNTIF error criterion", column("A", ["#DIV/0!", "#N/A", 1]), "COUNTIF(A1:A3,\"#DIV/0!\")", N(1)),
    ("COUNTIF not error counts the rest", column("A", ["#DIV/0!", "#N/A", 1]), "COUNTIF(A1:A4,\"<>#DIV/0!\")", N(3)),
    ("COUNTIF ordered error selects none", column("A", ["#DIV/0!", "#N/A"]), "COUNTIF(A1:A2,\">#DIV/0!\")", N(0)),
    ("COUNTIF lone greater is non-blank", crit_sheet, "COUNTIF(A1:A10,\">\")", N(1)),
    ("COUNTIF at most abc", column("A", ["s:ab", "s:ABC", "s:", "s:abd", 1]), "COUNTIF(A1:A5,\"<=abc\")", N(3)),
    ("COUNTIF number range", [], "COUNTIF(5,1)", E("#VALUE!")),
    ("COUNTIF error range", [], "COUNTIF(#N/A,1)", E("#N/A")),
    ("COUNTIF on a sheet without cells counts the area", [], "COUNTIF(INDIRECT(\"two!A1:A10\"),\"\")", N(10)),
    ("COUNTIF whole column blank", column("A", list(range(1, 11))), "COUNTIF(A:A,\"\")", N(1048566)),
    ("SUMIF", column("A", [1, -1, 2]) + column("B", [10, 20, 40]), "SUMIF(A1:A3,\">0\",B1:B3)", N(50)),
    ("SUMIF sum range from its first cell", column("A", [1, 2, 3]) + column("C", [0, 0, 0, 0, 1, 2, 4]), "SUMIF(A1:A3,\">0\",C5:Z99)", N(7)),
    ("SUMIF sum range past the last row", [], "SUMIF(A1:A2,\">0\",B1048576)", E("#REF!")),
    ("SUMIF blank criterion", [cell("A2", 7)] + column("B", [1, 2, 4]), "SUMIF(A1:A3,\"\",B1:B3)", N(5)),
    ("SUMIF text and bool add nothing", column("A", [1, 1, 1]) + column("B", ["s:5", True, 2]), "SUMIF(A1:A3,1,B1:B3)", N(2)),
    ("SUMIF error sum cell", column("A", [1, 2]) + column("B", ["#N/A", 3]), "SUMIF(A1:A2,1,B1:B2)", E("#N/A")),
    ("SUMIF error sum cell not read", column("A", [1, 2]) + column("B", ["#N/A", 3]), "SUMIF(A1:A2,2,B1:B2)", N(3)),
    ("SUMIF error range", [], "SUMIF(#N/A,1)", E("#VALUE!")),
    ("SUMIF bad sum range", [], "SUMIF(A1:A2,1,5)", E("#VALUE!")),
    ("COUNTIFS", column("A", ["s:x", "s:x", "s:y"]) + column("B", ["s:y", "s:z", "s:y"]), "COUNTIFS(A1:A3,\"x\",B1:B3,\"y\")", N(1)),
    ("COUNTIFS shapes differ", [], "COUNTIFS(A1:A3,\"x\",B1:B4,\"y\")", E("#VALUE!")),
    ("COUNTIFS both blank", [cell("A1", 1)], "COUNTIFS(A1:A3,\"\",B1:B3,\"\")", N(2)),
    ("COUNTIFS odd count", [], "COUNTIFS(A1:A3,\"x\",B1:B3)", E("#VALUE!")),
    ("COUNTIFS error range", [], "COUNTIFS(#N/A,1)", E("#VALUE!")),
    ("SUMIFS", column("A", ["s:x", "s:x", "s:y"]) + column("B", [1, 2, 1]) + column("C", [10, 20, 40]), "SUMIFS(C1:C3,A1:A3,\"x\",B1:B3,\">1\")", N(20)),
    ("SUMIFS shapes differ", [], "SUMIFS(C1:C3,A1:A3,\"x\",B1:B4,\"y\")", E("#VALUE!")),
    ("SUMIFS blank criterion", [cell("A2", 1)] + column("C", [1, 2, 4]), "SUMIFS(C1:C3,A1:A3,\"\")", N(5)),
    ("SUMIFS even count", [], "SUMIFS(C1:C3,A1:A3)", E("#VALUE!")),
])

section("MIN, SUM, MAX, AVERAGE, STDEV, SUMPRODUCT, RANK and LARGE", [
    ("no numbers", column("A", ["s:x", True]), "SUM(A1:A3)+MIN(A1:A3)+MAX(A1:A3)", N(0)),
    ("AVERAGE of no numbers", column("A", ["s:x"]), "AVERAGE(A1:A3)", E("#DIV/0!")),
    ("direct conversions", [], "SUM(1,\"2\",TRUE)", N(4)),
    ("in-range values count only as numbers", column("A", [1, "s:2", True]), "SUM(A1:A3)", N(1)),
    ("array constant", [], "SUM({1,TRUE,\"2\"})", N(1)),
    ("direct bad text", [], "SUM(\"x\")", E("#VALUE!")),
    ("first error cell wins", column("A", [1, "#N/A", "#DIV/0!"]), "SUM(A1:A3)", E("#N/A")),
    ("STDEV", [], "STDEV(2,4,4,4,5,5,7,9)", N(2.138089935299395)),
    ("STDEV of one", [], "STDEV(3)", E("#DIV/0!")),
    ("MAX keeps the first of -0 and 0", [], "MAX(-0,0)", N(-0.0)),
    ("MIN keeps the first of 0 and -0", [], "MIN(0,-0)", N(0.0)),
    ("AVERAGE", [], "AVERAGE(1,2,4)", N(7 / 3)),
    ("MIN", [], "MIN(4,-2,7)", N(-2)),
    ("unsupported in a range", column("A", [1]) + ["F\t0\tA2\tn\tFOO()\tz\t"], "SUM(A1:A2)", U("FOO")),
    ("later error beats an earlier unsupported", ["F\t0\tA2\tn\tFOO()\tz\t"], "SUM(A1:A2,#N/A)", E("#N/A")),
    ("SUM overflow is #NUM!", [], "SUM(1E308,1E308)", E("#NUM!")),
    ("STDEV overflow is #NUM!", [], "STDEV(1E200,-1E200)", E("#NUM!")),
    ("SUMPRODUCT", column("A", [1, 2, 3]) + column("B", [4, 5, 6]), "SUMPRODUCT(A1:A3,B1:B3)", N(32)),
    ("SUMPRODUCT shapes differ", [], "SUMPRODUCT(A1:A3,B1:B4)", E("#VALUE!")),
    ("SUMPRODUCT scalar beside a column", [], "SUMPRODUCT(A1:A3,2)", E("#VALUE!")),
    ("SUMPRODUCT scalars", [], "SUMPRODUCT(2,3)", N(6)),
    ("SUMPRODUCT texts count 0", column("A", [1, 2]) + column("B", ["s:4", 5]), "SUMPRODUCT(A1:A2,B1:B2)", N(10)),
    ("SUMPRODUCT TRUE", [], "SUMPRODUCT(TRUE)", N(0)),
    ("SUMPRODUCT product of ranges", column("A", [1, 2, 3]) + column("B", [4, 5, 6]), "SUMPRODUCT(A1:A3*B1:B3)", N(32)),
    ("SUMPRODUCT error element first", ["F\t0\tA2\tn\tFOO()\tz\t", cell("B1", "#N/A"), cell("A1", 1), cell("B2", 1)], "SUMPRODUCT(A1:A2,B1:B2)", E("#N/A")),
    ("SUMPRODUCT none", [], "SUMPRODUCT()", E("#VALUE!")),
    ("SUMPRODUCT overflow", [], "SUMPRODUCT(1E200,1E200)", E("#NUM!")),
    ("RANK", column("A", [7, 5, 5, 3]), "RANK(5,A1:A4)", N(2)),
    ("RANK ascending", column("A", [7, 5, 5, 3]), "RANK(5,A1:A4,1)", N(2)),
    ("RANK last", column("A", [7, 5, 5, 3]), "RANK(3,A1:A4)", N(4)),
    ("RANK ascending last", column("A", [7, 5, 5, 3]), "RANK(7,A1:A4,1)", N(4)),
    ("RANK missing", column("A", [7, 5, 5, 3]), "RANK(4,A1:A4)", E("#N/A")),
    ("RANK text cell ignored", column("A", ["s:5", 6]), "RANK(5,A1:A2)", E("#N/A")),
    ("RANK array", [], "RANK(5,{5,6})", E("#VALUE!")),
    ("RANK error ref", [], "RANK(5,#REF!)", E("#VALUE!")),
    ("RANK TRUE", column("A", [1, 2]), "RANK(TRUE,A1:A2)", N(2)),
    ("RANK bad order", column("A", [5]), "RANK(5,A1:A3,\"yes\")", E("#VALUE!")),
    ("RANK error cell", column("A", [5, "#DIV/0!"]), "RANK(5,A1:A2)", E("#DIV/0!")),
    ("LARGE 1", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,1)", N(5)),
    ("LARGE 2", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,2)", N(5)),
    ("LARGE 3", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,3)", N(3)),
    ("LARGE 4", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,4)", N(1)),
    ("LARGE 5", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,5)", E("#NUM!")),
    ("LARGE 0", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,0)", E("#NUM!")),
    ("LARGE 1.9", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,1.9)", N(5)),
    ("LARGE -0.5", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,-0.5)", E("#NUM!")),
    ("LARGE huge k", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,3000000000)", E("#NUM!")),
    ("LARGE text k", column("A", [3, 5, 5, 1]), "LARGE(A1:A4,\"2\")", N(5)),
    ("LARGE no numbers", column("A", ["s:x", True]), "LARGE(A1:A2,1)", E("#NUM!")),
    ("LARGE bad text", [], "LARGE(\"abc\",1)", E("#VALUE!")),
    ("LARGE number", [], "LARGE(7,1)", N(7)),
    ("LARGE TRUE", [], "LARGE(TRUE,1)", N(1)),
    ("LARGE error cell first", column("A", [1, "#N/A"]), "LARGE(A1:A2,\"x\")", E("#N/A")),
])

section("LEFT, RIGHT, LEN, SUBSTITUTE and TEXTAFTER", [
    ("LEN empty text", [], "LEN(\"\")", N(0)),
    ("LEN number", [], "LEN(12.5)", N(4)),
    ("LEN TRUE", [], "LEN(TRUE)", N(4)),
    ("LEN empty cell", [], "LEN(A1)", N(0)),
    ("LEN two-byte character", [], "LEN(\"\u00e9\")", N(1)),
    ("LEN two arguments", [], "LEN(\"a\",1)", E("#VALUE!")),
    ("LEN error before the count", [], "LEN(#N/A,1)", E("#N/A")),
    ("LEFT default", [], "LEFT(\"abc\")", T("a")),
    ("LEFT 0", [], "LEFT(\"abc\",0)", T("")),
    ("LEFT 5", [], "LEFT(\"abc\",5)", T("abc")),
    ("LEFT 2.9", [], "LEFT(\"abc\",2.9)", T("ab")),
    ("LEFT -1", [], "LEFT(\"abc\",-1)", E("#VALUE!")),
    ("LEFT text count", [], "LEFT(\"abc\",\"2\")", T("ab")),
    ("LEFT empty count", [], "LEFT(\"abc\",)", T("")),
    ("LEFT number", [], "LEFT(1234,2)", T("12")),
    ("LEFT TRUE", [], "LEFT(TRUE)", T("T")),
    ("RIGHT number", [], "RIGHT(0.5,2)", T(".5")),
    ("RIGHT 0", [], "RIGHT(\"abc\",0)", T("")),
    ("RIGHT 7", [], "RIGHT(\"abc\",7)", T("abc")),
    ("RIGHT a character", [], "RIGHT(\"a\u00e9\",1)", T("\u00e9")),
    ("LEFT count 2^31", [], "LEFT(\"abc\",2147483648)", E("#VALUE!")),
    ("LEFT count 2^31-0.1", [], "LEFT(\"abc\",2147483647.9)", T("abc")),
    ("LEFT count -2^31", [], "LEFT(\"abc\",-2147483648)", E("#VALUE!")),
    ("LEFT count text with blanks", [], "LEFT(\"abcd\",\" 3 \")", T("abc")),
    ("LEFT count TRUE", [], "LEFT(\"abc\",TRUE)", T("a")),
    ("LEFT count error cell", [cell("A1", "#N/A")], "LEFT(\"abc\",A1)", E("#N/A")),
    ("SUBSTITUTE all", [], "SUBSTITUTE(\"banana\",\"a\",\"o\")", T("bonono")),
    ("SUBSTITUTE instance 2", [], "SUBSTITUTE(\"banana\",\"a\",\"o\",2)", T("banona")),
    ("SUBSTITUTE instance 4", [], "SUBSTITUTE(\"banana\",\"a\",\"o\",4)", T("banana")),
    ("SUBSTITUTE no overlap", [], "SUBSTITUTE(\"aaa\",\"aa\",\"X\")", T("Xa")),
    ("SUBSTITUTE overlapping instance", [], "SUBSTITUTE(\"aaa\",\"aa\",\"X\",2)", T("aX")),
    ("SUBSTITUTE case-sensitive", [], "SUBSTITUTE(\"abc\",\"B\",\"x\")", T("abc")),
    ("SUBSTITUTE empty old", [], "SUBSTITUTE(\"abc\",\"\",\"x\")", T("abc")),
    ("SUBSTITUTE deletes", [], "SUBSTITUTE(\"abcb\",\"b\",\"\")", T("ac")),
    ("SUBSTITUTE instance 0", [], "SUBSTITUTE(\"abc\",\"b\",\"x\",0)", E("#VALUE!")),
    ("SUBSTITUTE instance -1", [], "SUBSTITUTE(\"abc\",\"b\",\"x\",-1)", E("#VALUE!")),
    ("SUBSTITUTE empty instance", [], "SUBSTITUTE(\"abc\",\"b\",\"x\",)", E("#VALUE!")),
    ("SUBSTITUTE instance 2.9", [], "SUBSTITUTE(\"bbb\",\"b\",\"x\",2.9)", T("bxb")),
    ("SUBSTITUTE instance text", [], "SUBSTITUTE(\"bbb\",\"b\",\"x\",\"2\")", T("bxb")),
    ("SUBSTITUTE number", [], "SUBSTITUTE(12.5,\".\",\",\")", T("12,5")),
    ("SUBSTITUTE TRUE", [], "SUBSTITUTE(TRUE,\"T\",\"t\")", T("tRUE")),
    ("SUBSTITUTE empty first", [], "SUBSTITUTE(,\"a\",\"b\")", T("")),
    ("SUBSTITUTE old error first", [], "SUBSTITUTE(\"a\",#N/A,\"b\",#DIV/0!)", E("#N/A")),
    ("TEXTAFTER", [], "TEXTAFTER(\"a-b-c\",\"-\")", T("b-c")),
    ("TEXTAFTER 2", [], "TEXTAFTER(\"a-b-c\",\"-\",2)", T("c")),
    ("TEXTAFTER -1", [], "TEXTAFTER(\"a-b-c\",\"-\",-1)", T("c")),
    ("TEXTAFTER -2", [], "TEXTAFTER(\"a-b-c\",\"-\",-2)", T("b-c")),
    ("TEXTAFTER 3", [], "TEXTAFTER(\"a-b-c\",\"-\",3)", E("#N/A")),
    ("TEXTAFTER end counts", [], "TEXTAFTER(\"a-b-c\",\"-\",3,0,1)", T("")),
    ("TEXTAFTER end from the back", [], "TEXTAFTER(\"a-b-c\",\"-\",-1,0,1)", T("")),
    ("TEXTAFTER overlapping", [], "TEXTAFTER(\"aaa\",\"aa\")", T("a")),
    ("TEXTAFTER overlapping 2", [], "TEXTAFTER(\"aaa\",\"aa\",2)", T("")),
    ("TEXTAFTER key", [], "TEXTAFTER(\"Key=Value\",\"=\")", T("Value")),
    ("TEXTAFTER case", [], "TEXTAFTER(\"xAyZ\",\"a\")", E("#N/A")),
    ("TEXTAFTER fold", [], "TEXTAFTER(\"xAyZ\",\"a\",1,1)", T("yZ")),
    ("TEXTAFTER empty delimiter", [], "TEXTAFTER(\"abc\",\"\")", T("abc")),
    ("TEXTAFTER empty delimiter -1", [], "TEXTAFTER(\"abc\",\"\",-1)", T("")),
    ("TEXTAFTER empty delimiter 2", [], "TEXTAFTER(\"abc\",\"\",2)", E("#VALUE!")),
    ("TEXTAFTER if not found", [], "TEXTAFTER(\"abc\",\"z\",1,0,0,\"none\")", T("none")),
    ("TEXTAFTER if not found empty", [], "TEXTAFTER(\"abc\",\"z\",1,0,0,)", E("#N/A")),
    ("TEXTAFTER if not found empty cell", [], "TEXTAFTER(\"abc\",\"z\",1,0,0,A1)", N(0)),
    ("TEXTAFTER found ignores the fallback", [], "TEXTAFTER(\"a-b\",\"-\",1,0,0,1/0)", T("b")),
    ("TEXTAFTER delimiter longer", [], "TEXTAFTER(\"ab\",\"abc\",1,0,1)", T("")),
    ("TEXTAFTER instance 0", [], "TEXTAFTER(\"a-b\",\"-\",0)", E("#VALUE!")),
    ("TEXTAFTER instance 1.9", [], "TEXTAFTER(\"a-b-c\",\"-\",1.9)", T("b-c")),
    ("TEXTAFTER instance -1.9", [], "TEXTAFTER(\"a-b-c\",\"-\",-1.9)", T("c")),
    ("TEXTAFTER instance empty cell", [], "TEXTAFTER(\"a-b\",\"-\",A1)", E("#VALUE!")),
    ("TEXTAFTER empty instance", [], "TEXTAFTER(\"a-b-c\",\"-\",)", T("b-c")),
    ("TEXTAFTER number", [], "TEXTAFTER(12.5,\".\")", T("5")),
    ("TEXTAFTER TRUE", [], "TEXTAFTER(TRUE,\"R\")", T("UE")),
])

section("INT, SLN, VALUE, DAYS, ABS, ROUNDUP and ROUNDDOWN", [
    ("INT", [], "INT(2.7)", N(2)), ("INT negative", [], "INT(-2.7)", N(-3)), ("INT whole", [], "INT(-2)", N(-2)),
    ("INT text", [], "INT(\"3.9\")", N(3)), ("INT TRUE", [], "INT(TRUE)", N(1)), ("INT empty", [], "INT(A1)", N(0)),
    ("INT bad text", [], "INT(\"abc\")", E("#VALUE!")), ("INT two arguments", [], "INT(1,#N/A)", E("#VALUE!")),
    ("INT overflowing text", [], "INT(\"1e400\")", E("#NUM!")),
    ("VALUE blanks", [], "VALUE(\"  12.5 \")", N(12.5)), ("VALUE exponent", [], "VALUE(\"1e3\")", N(1000)),
    ("VALUE point", [], "VALUE(\"+.5\")", N(0.5)), ("VALUE trailing point", [], "VALUE(\"1.\")", N(1)),
    ("VALUE lone point", [], "VALUE(\".\")", E("#VALUE!")), ("VALUE separator", [], "VALUE(\"1,000\")", E("#VALUE!")),
    ("VALUE currency", [], "VALUE(\"$5\")", E("#VALUE!")), ("VALUE blanks only", [], "VALUE(\"   \")", E("#VALUE!")),
    ("VALUE TRUE", [], "VALUE(TRUE)", N(1)), ("VALUE empty", [], "VALUE(A1)", N(0)), ("VALUE number", [], "VALUE(7)", N(7)),
    ("VALUE overflow", [], "VALUE(\"1e400\")", E("#NUM!")),
    ("SLN", [], "SLN(1000,100,9)", N(100)), ("SLN zero life", [], "SLN(1000,100,0)", E("#DIV/0!")),
    ("SLN text life", [], "SLN(1000,100,\"9\")", N(100)), ("SLN first problem wins", [], "SLN(1000,\"x\",0)", E("#VALUE!")),
    ("SLN tiny life", [], "SLN(1E308,-1E308,1)", E("#NUM!")),
    ("DAYS", [], "DAYS(45300,45290)", N(10)), ("DAYS fractions", [], "DAYS(45300.9,45290.1)", N(10)),
    ("DAYS negative", [], "DAYS(45290,45300)", N(-10)), ("DAYS date text", [], "DAYS(\"2024-01-31\",\"2024-01-01\")", E("#VALUE!")),
    ("DAYS numeric text", [], "DAYS(\"45300\",45290)", N(10)), ("DAYS empty", [], "DAYS(A1,A2)", N(0)),
    ("DAYS unsupported start beats an error end", [], "DAYS(#N/A,FOO())", U("FOO")),
    ("ABS", [], "ABS(-3)", N(3)), ("ABS text", [], "ABS(\"-2.5\")", N(2.5)), ("ABS TRUE", [], "ABS(TRUE)", N(1)),
    ("ABS empty", [], "ABS(A1)", N(0)), ("ABS bad text", [], "ABS(\"x\")", E("#VALUE!")),
    ("ROUNDUP", [], "ROUNDUP(3.14159,2)", N(3.15)), ("ROUNDDOWN", [], "ROUNDDOWN(3.14159,2)", N(3.14)),
    ("ROUNDUP negative", [], "ROUNDUP(-3.14159,2)", N(-3.15)), ("ROUNDDOWN negative", [], "ROUNDDOWN(-3.14159,2)", N(-3.14)),
    ("ROUNDUP 2.5", [], "ROUNDUP(2.5)", N(3)), ("ROUNDUP -2.5", [], "ROUNDUP(-2.5)", N(-3)), ("ROUNDDOWN -2.5", [], "ROUNDDOWN(-2.5)", N(-2)),
    ("ROUNDUP tiny fraction", [], "ROUNDUP(4.0000000001,0)", N(5)),
    ("ROUNDUP hundreds", [], "ROUNDUP(12345,-2)", N(12400)), ("ROUNDDOWN hundreds", [], "ROUNDDOWN(12345,-2)", N(12300)),
    ("ROUNDDOWN tens", [], "ROUNDDOWN(123.456,-1)", N(120)), ("ROUNDUP negative tens", [], "ROUNDUP(-123.456,-1)", N(-130)),
    ("ROUNDUP 0.1+0.2", [], "ROUNDUP(0.1+0.2,1)", N(0.4)), ("ROUNDUP 0.3", [], "ROUNDUP(0.3,1)", N(0.3)),
    ("ROUNDDOWN 1.005", [], "ROUNDDOWN(1.005,2)", N(1)), ("ROUNDUP 1.005", [], "ROUNDUP(1.005,2)", N(1.01)),
    ("ROUNDDOWN 300 digits", [], "ROUNDDOWN(5,300)", N(5)), ("ROUNDUP 1E300", [], "ROUNDUP(1E300,300)", N(1e300)),
    ("ROUNDUP 301 digits", [], "ROUNDUP(1,301)", E("#NUM!")), ("ROUNDDOWN -301 digits", [], "ROUNDDOWN(1,-301)", E("#NUM!")),
    ("ROUNDUP 2.9 digits", [], "ROUNDUP(1.234,2.9)", N(1.24)), ("ROUNDUP empty digits", [], "ROUNDUP(1.5,)", N(2)),
    ("ROUNDUP -0", [], "ROUNDUP(-0,0)", N(0.0)),
    ("ABS -0", [], "ABS(-0)", N(0.0)),
    ("ROUNDUP overflow", [], "ROUNDUP(1.7976931348623157E308,-300)", E("#NUM!")),
])

section("DATE, TIME, YEAR, MONTH, WEEKDAY, EDATE and EOMONTH", [
    ("DATE", [], "DATE(2020,1,15)", N(43845)), ("DATE two-digit year", [], "DATE(120,1,15)", N(43845)),
    ("DATE 1900-02-29 is 61", [], "DATE(1900,2,29)", N(61)), ("DATE 1900-03-01", [], "DATE(1900,3,1)", N(61)),
    ("DATE day 0", [], "DATE(1900,1,0)", N(0)), ("DATE before 0", [], "DATE(1900,1,-1)", E("#NUM!")),
    ("DATE month 14", [], "DATE(2021,14,1)", N(44593)), ("DATE day 0 of January", [], "DATE(2021,1,0)", N(44196)),
    ("DATE last", [], "DATE(9999,12,31)", N(2958465)), ("DATE past the last", [], "DATE(9999,12,32)", E("#NUM!")),
    ("DATE year 10000", [], "DATE(10000,1,1)", E("#NUM!")), ("DATE year -1", [], "DATE(-1,1,1)", E("#NUM!")),
    ("DATE truncates", [], "DATE(2020.9,1.7,15.99)", N(43845)), ("DATE reads all first", [], "DATE(-1,\"x\",1)", E("#VALUE!")),
    ("DATE 2024-02-29", [], "DATE(2024,2,29)", N(45351)), ("DATE 1970", [], "DATE(1970,1,1)", N(25569)),
    ("DATE month 13", [], "DATE(2021,13,1)", N(44562)), ("DATE month 0", [], "DATE(2021,0,1)", N(44166)),
    ("DATE month -12", [], "DATE(2021,-12,1)", N(43800)), ("DATE day 32", [], "DATE(2021,1,32)", N(44228)),
    ("DATE day -1", [], "DATE(2021,1,-1)", N(44195)), ("DATE year 1899", [], "DATE(1899,12,31)", N(693962)),
    ("TIME noon", [], "TIME(12,0,0)", N(0.5)), ("TIME 24 hours", [], "TIME(24,0,0)", N(0)),
    ("TIME 86401 seconds is past the part limit", [], "TIME(0,0,86401)", E("#NUM!")),
    ("TIME seconds", [], "TIME(0,0,32767)", N(32767 / 86400)), ("TIME wraps a day", [], "TIME(24,0,1)", N(1 / 86400)), ("TIME 90 minutes", [], "TIME(0,90,0)", N(0.0625)),
    ("TIME -0.5 hours", [], "TIME(-0.5,0,0)", N(0)), ("TIME -1", [], "TIME(-1,0,0)", E("#NUM!")),
    ("TIME 32768", [], "TIME(32768,0,0)", E("#NUM!")), ("TIME largest", [], "TIME(32767,59,59)", N((32767 * 3600 + 59 * 60 + 59) % 86400 / 86400)),
    ("TIME hour tested before minute", [], "TIME(40000,#N/A,0)", E("#NUM!")),
    ("YEAR 0", [], "YEAR(0)", N(1900)), ("MONTH 0", [], "MONTH(0)", N(1)), ("YEAR 60", [], "YEAR(60)", N(1900)),
    ("MONTH 60", [], "MONTH(60)", N(2)), ("MONTH 61", [], "MONTH(61)", N(3)), ("YEAR time of day", [], "YEAR(43845.75)", N(2020)),
    ("YEAR last", [], "YEAR(2958465)", N(9999)), ("YEAR past the last", [], "YEAR(2958466)", E("#NUM!")),
    ("YEAR negative", [], "YEAR(-0.5)", E("#NUM!")), ("YEAR numeric text", [], "YEAR(\"43845\")", N(2020)),
    ("YEAR date text", [], "YEAR(\"2020-01-15\")", U("DATE_TEXT_COERCION")), ("YEAR TRUE", [], "YEAR(TRUE)", N(1900)),
    ("YEAR empty", [], "YEAR(A1)", N(1900)),
    ("WEEKDAY 1", [], "WEEKDAY(1)", N(1)), ("WEEKDAY 0", [], "WEEKDAY(0)", N(7)), ("WEEKDAY 61", [], "WEEKDAY(61)", N(5)),
    ("WEEKDAY", [], "WEEKDAY(43845)", N(4)), ("WEEKDAY type 2", [], "WEEKDAY(43845,2)", N(3)),
    ("WEEKDAY type 3", [], "WEEKDAY(43845,3)", N(2)), ("WEEKDAY type 16", [], "WEEKDAY(43845,16)", N(5)),
    ("WEEKDAY type 11", [], "WEEKDAY(43845,11)", N(3)), ("WEEKDAY type 17", [], "WEEKDAY(43845,17)", N(4)),
    ("WEEKDAY type 4", [], "WEEKDAY(43845,4)", E("#NUM!")), ("WEEKDAY type 10", [], "WEEKDAY(43845,10)", E("#NUM!")),
    ("WEEKDAY type 18", [], "WEEKDAY(43845,18)", E("#NUM!")), ("WEEKDAY type 2.9", [], "WEEKDAY(43845,2.9)", N(3)),
    ("WEEKDAY empty type", [], "WEEKDAY(43845,)", N(4)), ("WEEKDAY empty cell type", [], "WEEKDAY(43845,A1)", E("#NUM!")),
    ("WEEKDAY 2958466", [], "WEEKDAY(2958466)", N(7)), ("WEEKDAY text", [], "WEEKDAY(\"x\")", E("#VALUE!")),
    ("WEEKDAY serial before type", [], "WEEKDAY(-1,#N/A)", E("#NUM!")),
    ("EDATE", [], "EDATE(43845,1)", N(43876)), ("EDATE month end", [], "EDATE(43861,1)", N(43890)),
    ("EDATE back", [], "EDATE(43861,-2)", N(43799)), ("EDATE 0", [], "EDATE(43845,0)", N(43845)),
    ("EDATE time of day", [], "EDATE(43845.9,0)", N(43845)),
    ("EOMONTH", [], "EOMONTH(43845,0)", N(43861)), ("EOMONTH 1", [], "EOMONTH(43845,1)", N(43890)),
    ("EOMONTH -1", [], "EOMONTH(43845,-1)", N(43830)), ("EOMONTH 1.9", [], "EOMONTH(43845,1.9)", N(43890)),
    ("EOMONTH -1.9", [], "EOMONTH(43845,-1.9)", N(43830)),
    ("EDATE from day 0", [], "EDATE(0,1)", N(32)), ("EOMONTH February 1900", [], "EOMONTH(1,1)", N(59)),
    ("EDATE from serial 60", [], "EDATE(60,0)", N(59)), ("EDATE 60 plus a year", [], "EDATE(60,12)", N(425)),
    ("EDATE before 0", [], "EDATE(1,-1)", E("#NUM!")), ("EOMONTH before 0", [], "EOMONTH(1,-2)", E("#NUM!")),
    ("EOMONTH day 0 of January 1900", [], "EOMONTH(0,-1)", N(0)), ("EOMONTH past the last", [], "EOMONTH(2958465,1)", E("#NUM!")),
    ("EDATE start -1 before months", [], "EDATE(-1,#N/A)", E("#NUM!")), ("EDATE start 2958466 reads months", [], "EDATE(2958466,#N/A)", E("#N/A")),
])

section("AND and OR", [
    ("AND", [], "AND(TRUE,1,\"TRUE\")", B(True)), ("AND false", [], "AND(TRUE,0)", B(False)),
    ("AND word", [], "AND(\"true\")", B(True)), ("AND bad text", [], "AND(\"abc\")", E("#VALUE!")),
    ("AND empty argument", [], "AND(1,)", B(True)),
    ("AND range skips texts", column("A", [True, 5, "s:FALSE"]), "AND(A1:A3)", B(True)),
    ("AND range of texts", column("A", ["s:x"]), "AND(A1:A3)", E("#VALUE!")),
    ("AND empty range", [], "AND(A1:A3)", E("#VALUE!")),
    ("AND does not stop at FALSE", [], "AND(FALSE,#N/A)", E("#N/A")),
    ("OR does not stop at TRUE", [], "OR(TRUE,#N/A)", E("#N/A")),
    ("AND first error in row order", column("A", ["#N/A", "#DIV/0!"]), "AND(A1:A2)", E("#N/A")),
    ("OR false", [], "OR(FALSE,0)", B(False)), ("OR text 1", [], "OR(FALSE,\"1\")", B(True)),
    ("OR range false", column("A", [False, 0]), "OR(A1:A2)", B(False)),
    ("OR range true", column("A", [False, 2]), "OR(A1:A2)", B(True)),
    ("AND none", [], "AND()", E("#VALUE!")),
    ("OR array", [], "OR({0,0,1})", B(True)),
])

section("the frame: counts and reasons", [
    ("one argument too many with an unsupported one", [], "ABS(1,FOO())", E("#VALUE!")),
    ("unknown function", [], "FOO(1)", U("FOO")),
    ("volatile function", [], "RAND()", U("RAND")),
])


def workbook(cells, formula, at, flag, extra):
    lines = ["SHEETWB\t1", "S\tS", "S\tTwo", "S\tit's"] + list(cells) + list(extra or [])
    lines.append("F\t0\t%s\t%s\t%s\tz\t" % (at, flag, formula))
    return "\n".join(lines)


def reply(value):
    kind, num, text, detail = value
    return '{"result":{"__corvane_struct":"SheetCellResult","v":[1320,true,%d,%s,%s,%s]}}' % (
        kind, repr(num), json.dumps(text, ensure_ascii=False), json.dumps(detail, ensure_ascii=False))


def render():
    out = ["# sheet.engine built-in functions on worker_s021, through sheet.api's",
           "# single-cell evaluation of a small workbook (sheets S, Two, it's; the",
           "# formula in J1 unless noted). Written by tests/oracles/s021_sheet_builtins.py",
           "# from its table; the values come from the function rules, checked there",
           "# against Python's standard library where one applies.",
           "module sheet.api", ""]
    for name, rows in SECTIONS:
        out.append("== " + name)
        for row in rows:
            title, cells, formula, expected = row[:4]
            if expected is None:
                continue
            at = row[4] if len(row) > 4 and row[4] else "J1"
            flag = row[5] if len(row) > 5 and row[5] else "n"
            extra = row[6] if len(row) > 6 else None
            out.append("# " + title)
            args = [workbook(cells, formula, at, flag, extra), "S", at, 0]
            out.append("sheet_eval_cell " + json.dumps(args, ensure_ascii=False))
            out.append("= " + reply(expected))
        out.append("")
    return "\n".join(out)


def expected_of(formula):
    for _, rows in SECTIONS:
        for row in rows:
            if row[2] == formula:
                return row[3]
    raise KeyError(formula)


def serial_date(s):
    return datetime.date(1899, 12, 30) + datetime.timedelta(days=s)


def serial_of(d):
    return (d - datetime.date(1899, 12, 30)).days


def fused_stdev(xs):
    # Each d*d + q rounded once, as a fused multiply-add does.
    n = len(xs)
    s = 0.0
    for x in xs:
        s = s + x
    mean = s / n
    q = 0.0
    for x in xs:
        d = x - mean
        q = float(fractions.Fraction(d) * fractions.Fraction(d) + fractions.Fraction(q))
    return math.sqrt(q / (n - 1))


def wildcard_regex(pattern):
    out, i = [], 0
    while i < len(pattern):
        ch = pattern[i]
        if ch == "~" and i + 1 < len(pattern):
            out.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        out.append(".*" if ch == "*" else "." if ch == "?" else re.escape(ch))
        i += 1
    return re.compile("".join(out), re.ASCII | re.IGNORECASE | re.DOTALL)


def check():
    bad = []

    def same(label, got, want):
        if got != want:
            bad.append("%s: oracle %r, table %r" % (label, got, want))
        print("%-44s oracle %-22r table %r" % (label, got, want))

    # Serials from 61 are days after 1899-12-30.
    for f, d in [("DATE(2020,1,15)", datetime.date(2020, 1, 15)), ("DATE(2024,2,29)", datetime.date(2024, 2, 29)),
                 ("DATE(1970,1,1)", datetime.date(1970, 1, 1)), ("DATE(9999,12,31)", datetime.date(9999, 12, 31)),
                 ("DATE(2021,14,1)", datetime.date(2022, 2, 1)), ("DATE(2021,1,0)", datetime.date(2020, 12, 31)),
                 ("DATE(2021,13,1)", datetime.date(2022, 1, 1)), ("DATE(2021,0,1)", datetime.date(2020, 12, 1)),
                 ("DATE(2021,-12,1)", datetime.date(2019, 12, 1)), ("DATE(2021,1,32)", datetime.date(2021, 2, 1)),
                 ("DATE(2021,1,-1)", datetime.date(2020, 12, 30)), ("DATE(1899,12,31)", datetime.date(3799, 12, 31)),
                 ("DATE(1900,3,1)", datetime.date(1900, 3, 1))]:
        same(f, float(serial_of(d)), expected_of(f)[1])
    for f, s in [("EDATE(43845,1)", (2020, 2, 15)), ("EDATE(43861,1)", (2020, 2, 29)), ("EDATE(43861,-2)", (2019, 11, 30)),
                 ("EOMONTH(43845,0)", (2020, 1, 31)), ("EOMONTH(43845,1)", (2020, 2, 29)), ("EOMONTH(43845,-1)", (2019, 12, 31)),
                 ("EDATE(60,12)", (1901, 2, 28))]:
        same(f, float(serial_of(datetime.date(*s))), expected_of(f)[1])
    # Weekday numbering (Sunday 1) agrees with the calendar from serial 61.
    for f, s, first in [("WEEKDAY(61)", 61, 6), ("WEEKDAY(43845)", 43845, 6), ("WEEKDAY(43845,2)", 43845, 0),
                        ("WEEKDAY(43845,16)", 43845, 5)]:
        wd = serial_date(s).weekday()  # Monday 0
        same(f, float((wd - first) % 7 + 1), expected_of(f)[1])
    same("WEEKDAY(43845,3)", float(serial_date(43845).weekday()), expected_of("WEEKDAY(43845,3)")[1])
    same("YEAR(43845.75)", float(serial_date(43845).year), expected_of("YEAR(43845.75)")[1])
    same("MONTH(61)", float(serial_date(61).month), expected_of("MONTH(61)")[1])

    xs = [2, 4, 4, 4, 5, 5, 7, 9]
    same("STDEV fused", fused_stdev([float(x) for x in xs]), expected_of("STDEV(2,4,4,4,5,5,7,9)")[1])
    same("STDEV statistics", statistics.stdev(xs), expected_of("STDEV(2,4,4,4,5,5,7,9)")[1])
    for k in range(1, 5):
        same("LARGE k=%d" % k, float(heapq.nlargest(k, [3, 5, 5, 1])[-1]), expected_of("LARGE(A1:A4,%d)" % k)[1])

    # Wildcard criteria and COUNTIF / SUMIF counts against sqlite3.
    def count_where(values, pattern):
        return float(sum(1 for v in values if isinstance(v, str) and wildcard_regex(pattern).fullmatch(v)))
    same("COUNTIF a*", count_where(["ABC", "a", "ba"], "a*"), expected_of("COUNTIF(A1:A3,\"a*\")")[1])
    same("COUNTIF a?", count_where(["ab", "a", "abc"], "a?"), expected_of("COUNTIF(A1:A3,\"a?\")")[1])
    same("COUNTIF ~*", count_where(["*", "x"], "~*"), expected_of("COUNTIF(A1:A2,\"~*\")")[1])
    same("COUNTIF ?", count_where(["é", "日", "😀", "ab", ""], "?"), expected_of("COUNTIF(A1:A5,\"?\")")[1])
    same("COUNTIF ??", count_where(["é", "aé", "日本", "😀😀😀"], "??"), expected_of("COUNTIF(A1:A4,\"??\")")[1])
    db = sqlite3.connect(":memory:")
    db.execute("create table t (a, b, c)")
    db.executemany("insert into t values (?,?,?)", [("x", "y", 10), ("x", "z", 20), ("y", "y", 40)])
    same("COUNTIFS x y", float(db.execute("select count(*) from t where a='x' and b='y'").fetchone()[0]),
         expected_of("COUNTIFS(A1:A3,\"x\",B1:B3,\"y\")")[1])
    db.execute("create table u (a, b)")
    db.executemany("insert into u values (?,?)", [(1, 10), (-1, 20), (2, 40)])
    same("SUMIF >0", float(db.execute("select sum(b) from u where a > 0").fetchone()[0]),
         expected_of("SUMIF(A1:A3,\">0\",B1:B3)")[1])
    db.execute("create table v (a, b, c)")
    db.executemany("insert into v values (?,?,?)", [("x", 1, 10), ("x", 2, 20), ("y", 1, 40)])
    same("SUMIFS x >1", float(db.execute("select sum(c) from v where a='x' and b>1").fetchone()[0]),
         expected_of("SUMIFS(C1:C3,A1:A3,\"x\",B1:B3,\">1\")")[1])

    text = render()
    if len(sys.argv) > 1 and sys.argv[1] == "--write":
        with open(CASES, "w", encoding="utf-8") as fh:
            fh.write(text)
    else:
        with open(CASES, encoding="utf-8") as fh:
            if fh.read() != text:
                bad.append("sheet.builtins.cases differs from the table (run with --write)")
    for b in bad:
        print("MISMATCH", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(check())
