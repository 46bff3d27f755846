#!/usr/bin/python3
"""The datetime module of worker_s005 against Python's datetime and calendar.

Replays every plain call of tests/library/s005/datetime.cases: civil fields,
ISO text and weekdays through datetime.date/datetime (years outside 1..9999
shifted by whole 400-year cycles of 146,097 days, which the proleptic
Gregorian calendar repeats), leap years through calendar.isleap, day
arithmetic in Python's unbounded ints (a result outside the signed 64-bit
range is the generic failure), ISO reading through datetime.strptime on the
well-formed texts and the field carries (day 31 of April, month 13, hour 24)
through timedelta, and durations through divmod.
Run with --fill to write the `?` rows of the case file.
"""
import calendar
import datetime as dt
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, decode_typed, fill_cases, replay_cases, split_tokens  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "s005", "datetime.cases")
EPOCH = dt.datetime(1970, 1, 1)
CYCLE_DAYS, CYCLE_YEARS = 146097, 400
I64 = (-(1 << 63), (1 << 63) - 1)


def int_arg(tok):
    """An Int argument: the whole number its token is (a fraction cut toward
    zero) within Int64; any other token is refused."""
    return decode_typed("I", tok)


def civil(e):
    """(year, month, day, hour, minute, second) of epoch e."""
    days, secs = divmod(e, 86400)
    # Bring the day into datetime's range by whole Gregorian cycles.
    cycles = days // CYCLE_DAYS
    days -= cycles * CYCLE_DAYS
    shift = cycles * CYCLE_YEARS
    t = EPOCH + dt.timedelta(days=days, seconds=secs)
    return t.year + shift, t.month, t.day, t.hour, t.minute, t.second


def iso(e):
    y, mo, d, h, mi, s = civil(e)
    year = ("-%04d" % -y) if y < 0 else ("%04d" % y)
    return "%s-%02d-%02dT%02d:%02d:%02dZ" % (year, mo, d, h, mi, s)


def weekday(e):
    days = e // 86400 % CYCLE_DAYS  # a cycle is a whole number of weeks
    return (dt.date(1970, 1, 1) + dt.timedelta(days=days)).weekday()


def read_iso(text):
    if len(text.encode()) < 20:
        raise Refused()  # no trailing Z: refused, not read as 1970
    digits = lambda a, b: int("".join(ch for ch in text[a:b + 1] if ch.isdigit()) or "0")
    y, mo, d = digits(0, 3), digits(5, 6), digits(8, 9)
    h, mi, s = digits(11, 12), digits(14, 15), digits(17, 18)
    shift = 0
    if y < 400:  # year 0 and the early years: one cycle later, moved back
        y, shift = y + CYCLE_YEARS, -CYCLE_DAYS
    y += (mo - 1) // 12
    mo = (mo - 1) % 12 + 1
    if text[4] == "-" and text[7] == "-" and 1 <= d <= 28 and h < 24:
        t = dt.datetime.strptime("%04d-%02d-%02d %02d:%02d:%02d" % (y, mo, d, h, mi, s), "%Y-%m-%d %H:%M:%S")
    else:
        t = dt.datetime(y, mo, 1) + dt.timedelta(days=d - 1, hours=h, minutes=mi, seconds=s)
    return int((t - EPOCH).total_seconds()) + shift * 86400


def duration(ms):
    if ms < 0:
        return "-" + duration(-ms)
    if ms == 0:
        return "0ms"
    if ms < 1000:
        return "%dms" % ms
    whole, milli = divmod(ms, 1000)
    hours, rest = divmod(whole, 3600)
    minutes, seconds = divmod(rest, 60)
    frac = ("%03d" % milli).rstrip("0")
    if ms < 60000:
        return "%d%ss" % (seconds, "." + frac if frac else "")
    if ms < 3600000:
        tail = " %ds" % seconds if seconds else (" 0.%ss" % frac if frac else "")
        return "%dm%s" % (minutes, tail)
    if minutes == 0 and seconds == 0:
        return "%dh" % hours
    return "%dh %dm%s" % (hours, minutes, " %ds" % seconds if seconds else "")


def checked(v):
    if not I64[0] <= v <= I64[1]:
        raise Refused()
    return v


FIELDS = {"year": 0, "month": 1, "day": 2, "hour": 3, "minute": 4, "second": 5}


def evaluate(function, toks):
    if function in FIELDS:
        return civil(int_arg(toks[0]))[FIELDS[function]]
    if function == "is_leap_year":
        return calendar.isleap(int_arg(toks[0]))
    if function == "epoch_to_iso":
        return iso(int_arg(toks[0]))
    if function == "iso_to_epoch":
        return read_iso(decode_typed("S", toks[0]))
    if function == "format_duration_ms":
        return duration(int_arg(toks[0]))
    if function == "days_between":
        a, b = int_arg(toks[0]), int_arg(toks[1])
        return checked(abs(checked(a - b))) // 86400
    if function == "add_days":
        e, n = int_arg(toks[0]), int_arg(toks[1])
        return checked(e + checked(n * 86400))
    if function == "day_of_week":
        return weekday(int_arg(toks[0]))
    raise KeyError(function)


ARITY = {"now_epoch": 0, "days_between": 2, "add_days": 2}


def model(module, function, args):
    toks = split_tokens(args)
    if function not in FIELDS and function not in (
            "is_leap_year", "epoch_to_iso", "iso_to_epoch", "format_duration_ms", "days_between", "add_days",
            "day_of_week", "now_epoch"):
        return "unknown"
    want = ARITY.get(function, 1)
    if len(toks) != want:
        return "arity %d %d" % (len(toks), want)
    try:
        v = evaluate(function, toks)
    except Refused:
        return "generic"
    return "ok " + json.dumps(v)


if __name__ == "__main__":
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        sys.exit(0)
    c = Checker()
    # Anchors of the references themselves.
    c.equal("datetime weekday of 1970-01-01", dt.date(1970, 1, 1).weekday(), 3)
    c.equal("cycle of 400 years", (dt.date(2400, 1, 1) - dt.date(2000, 1, 1)).days, CYCLE_DAYS)
    replay_cases(c, ["datetime"], lambda m: CASES, model)
    c.finish()
