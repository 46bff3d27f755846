"""The refusals the formula models share: each raises checks.Refused, the
module's own generic failure (a negative size or rate, a share of a zero
whole, a value that must be positive)."""
from checks import Refused, div


def refuse_if(cond):
    if cond:
        raise Refused()


def need(cond):
    """Refuses the call unless cond holds."""
    refuse_if(not cond)


def positive_div(a, b):
    """a / b for a b above zero; refused otherwise (a NaN b too)."""
    need(b > 0)
    return div(a, b)


def nonneg(*xs):
    """A negative size, time, count or rate is refused."""
    refuse_if(any(x < 0 for x in xs))


def nonneg_div(a, b):
    nonneg(b)
    return div(a, b)


def share(a, whole):
    """A share of a zero whole is refused."""
    refuse_if(whole == 0)
    return div(a, whole)


def nn(x):
    """A value that may not be negative, passed through."""
    refuse_if(x < 0)
    return x


def ps(x):
    """A value that must be positive, passed through."""
    refuse_if(not x > 0)
    return x


if __name__ == "__main__":
    # Run alone (as the oracle test of this file), the helpers check themselves.
    import math

    def refused(f, *a):
        try:
            f(*a)
        except Refused:
            return True
        return False

    assert refused(nonneg, 1.0, -0.5) and not refused(nonneg, 0.0, 2.0)
    assert math.isinf(nonneg_div(1.0, 0.0)) and refused(nonneg_div, 1.0, -1.0)
    assert share(1.0, 4.0) == 0.25 and refused(share, 1.0, 0.0)
    assert refused(need, False) and need(True) is None
    assert positive_div(1.0, 4.0) == 0.25 and refused(positive_div, 1.0, 0.0) and refused(positive_div, 1.0, math.nan)
    assert nn(0.0) == 0.0 and refused(nn, -1e-300)
    assert ps(2.0) == 2.0 and refused(ps, 0.0) and refused(ps, math.nan)
    print("refusals: the shared helpers refuse as documented")
