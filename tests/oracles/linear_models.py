"""Logistic regression and elastic-net values of tests/library/s012/linear_models.cases.

Degenerate fits (an intercept of ln(q/(1-q)) and its log-likelihood) follow the
engine's own ln and e^x (simcore), so they agree to the bit; the penalised
optimum and its standard errors come from Newton's method in true arithmetic
and agree to a few units in the last place."""
import math

from checks import Checker
from simcore import eexp, eln

CASES = "library/s012/linear_models.cases"


def sig(z):
    if z >= 0:
        return 1.0 / (1.0 + eexp(-z))
    e = eexp(z)
    return e / (1.0 + e)


def clamp(p):
    return min(max(p, 1e-12), 1 - 1e-12)


def main():
    c = Checker([CASES])
    X = [-2, -1, 0, 1, 2]
    Y = [0, 1, 0, 1, 1]

    # Intercept only: ln(q/(1-q)) and the log-likelihood at it, engine ln/exp.
    b0 = eln(0.6 / (1 - 0.6))
    c.equal("intercept-only fit, 3 of 5 positive", repr(b0), "0.40546510802567176")
    l0 = sum(eln(clamp(sig(b0))) if y else eln(1 - clamp(sig(b0))) for y in Y)
    c.equal("its log-likelihood", repr(l0), "-3.365058334914492")
    ap = eln(0.999 / (1 - 0.999))
    c.equal("all positive: clamped intercept", repr(ap), "6.906754778648825")
    lp = eln(clamp(sig(ap))) + eln(clamp(sig(ap)))
    c.equal("all positive: log-likelihood", repr(lp), "-0.002001000667161024")

    # Penalised optimum (penalty 0.5 on the weight), Newton in true arithmetic.
    lam, w, b = 0.5, 0.0, 0.0
    for _ in range(100):
        g = [-lam * w, 0.0]
        H = [[-lam, 0.0], [0.0, 0.0]]
        for x, y in zip(X, Y):
            mu = 1 / (1 + math.exp(-(b + x * w)))
            g[0] += (y - mu) * x
            g[1] += y - mu
            v = mu * (1 - mu)
            H[0][0] -= v * x * x
            H[0][1] -= v * x
            H[1][0] -= v * x
            H[1][1] -= v
        det = H[0][0] * H[1][1] - H[0][1] * H[1][0]
        w -= (H[1][1] * g[0] - H[0][1] * g[1]) / det
        b -= (-H[1][0] * g[0] + H[0][0] * g[1]) / det
    c.true("penalised fit: weight", abs(w - 0.7821877604842945) < 1e-12, w, "0.7821877604842945")
    c.true("penalised fit: intercept", abs(b - 0.5222817874457373) < 1e-12, b, "0.5222817874457373")
    ll = sum(eln(clamp(sig(0.5222817874457373 + x * 0.7821877604842945))) if y else
             eln(1 - clamp(sig(0.5222817874457373 + x * 0.7821877604842945))) for x, y in zip(X, Y))
    c.equal("log-likelihood at the reply's weights, engine ln/exp", repr(ll), "-2.478675872090022")

    # Standard errors: the inverse of the penalised information matrix.
    wr, br = 0.7821877604842945, 0.5222817874457373
    info = [[lam, 0.0], [0.0, 0.0]]
    for x in X:
        mu = 1 / (1 + math.exp(-(br + x * wr)))
        v = mu * (1 - mu)
        info[0][0] += v * x * x
        info[0][1] += v * x
        info[1][0] += v * x
        info[1][1] += v
    det = info[0][0] * info[1][1] - info[0][1] * info[1][0]
    se = (math.sqrt(info[1][1] / det), math.sqrt(info[0][0] / det))
    c.true("standard errors", abs(se[0] - 0.706828751244787) < 1e-12 and abs(se[1] - 1.051737585848351) < 1e-12,
           se, "[0.706828751244787,1.051737585848351]")

    # Elastic net, one centred feature: w = S(rho, l1) / (z + l2).
    Yr = [1, 2, 2, 4, 5]
    ybar = sum(Yr) / 5
    rho = sum(x * (y - ybar) for x, y in zip(X, Yr)) / 5
    z = sum(x * x for x in X) / 5
    c.true("elastic net weight and intercept", abs((rho - 0.1) / (z + 0.2) - 0.8636363636363635) < 1e-15 and ybar == 2.8,
           ((rho - 0.1) / (z + 0.2), ybar), "[0.8636363636363635],2.8")
    c.finish()


if __name__ == "__main__":
    main()
