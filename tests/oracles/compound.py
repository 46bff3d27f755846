"""numeric/compound.h in Python floats, for the models of the modules that use
it (pension, currency, finance, actuarial, real_estate, photovoltaics):
growth_minus_one, accumulation_factor and annuity_factor step for step, with
the C library's log1p and expm1 through Python's math (the same libm), so
the models answer the worker's bits. Run alone (as the oracle test of this
file), it checks the three against mpmath at 300 bits: within 1e-12
relative for rates from 1e-300 to 1e-3 of either sign, over counts from 1 to
10^6 (and the limits at a rate of 0 and -1)."""
import math

INF = math.inf
NAN = math.nan


def log1p(x):
    """The C library's log1p: -inf at -1, NaN below."""
    if x == -1:
        return -INF
    if x < -1 or math.isnan(x):
        return NAN
    return math.log1p(x)


def expm1(x):
    """The C library's expm1: +inf past the Float64 range, NaN for NaN."""
    if math.isnan(x):
        return NAN
    try:
        return math.expm1(x)
    except OverflowError:
        return INF


def quotient(a, b):
    """a / b in IEEE arithmetic (a zero b gives +-inf or NaN)."""
    try:
        return a / b
    except ZeroDivisionError:
        if a == 0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)


def growth_minus_one(rate, n):
    """(1 + rate)^n - 1."""
    if n == 0:
        return 0.0
    return expm1(float(n) * log1p(rate))


def accumulation_factor(rate, n):
    """((1 + rate)^n - 1) / rate; n at a rate of 0, 0 for n = 0."""
    if n == 0:
        return 0.0
    n = float(n)
    if rate == 0:
        return n
    ln = log1p(rate)
    y = n * ln
    if not abs(y) < 1:
        return quotient(expm1(y), rate)
    e = 1.0 if y == 0 else expm1(y) / y
    return n * (e * (ln / rate))


def annuity_factor(rate, n):
    """(1 - (1 + rate)^-n) / rate; n at a rate of 0, 0 for n = 0."""
    if n == 0:
        return 0.0
    return -accumulation_factor(rate, -n)


if __name__ == "__main__":
    import mpmath

    mpmath.mp.prec = 300
    worst = 0.0
    rates = [s * 10.0 ** -e for e in range(3, 301) for s in (1.0, -1.0, 3.7, -7.3)]
    for r in rates:
        for n in (1, 2, 12, 360, 1000, 10 ** 6):
            R, N = mpmath.mpf(r), mpmath.mpf(n)
            g = mpmath.expm1(N * mpmath.log1p(R))
            for got, exact in ((growth_minus_one(r, n), g), (accumulation_factor(r, n), g / R),
                               (annuity_factor(r, n), -mpmath.expm1(-N * mpmath.log1p(R)) / R)):
                if abs(exact) > mpmath.mpf(1.7976931348623157e308):
                    assert got == math.copysign(INF, exact), (r, n, got, exact)  # past the range
                    continue
                rel = float(abs((mpmath.mpf(got) - exact) / exact))
                worst = max(worst, rel)
                assert rel <= 1e-12, (r, n, got, exact)
    assert accumulation_factor(0.0, 7) == 7.0 and annuity_factor(-0.0, 7) == 7.0
    assert accumulation_factor(1e-31, 10) == 10.0 and annuity_factor(1e-31, 10) == 10.0
    assert accumulation_factor(0.05, 0) == 0.0 and math.copysign(1, annuity_factor(0.05, 0)) == 1
    assert accumulation_factor(-1.0, 5) == 1.0 and accumulation_factor(-1.0, -5) == -INF
    assert annuity_factor(0.05, 10 ** 8) == 20.0 and annuity_factor(0.05, -10 ** 8) == -INF
    print("compound: %d rates against mpmath, worst relative error %.2e" % (len(rates), worst))
