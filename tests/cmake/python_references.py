"""The Python reference packages and tools that scripts need, and which packages import here.

Run at configure time (tests/cmake/References.cmake) on the interpreter the tests use:

    python_references.py <out.cmake> <script>...

<out.cmake> sets VORN_PYTHON_PACKAGES (every reference package: those the C++ tests import and
those the scripts do), VORN_PYTHON_MISSING (those whose import fails here) and, for each script,
VORN_SCRIPT_NEEDS_<name>: the packages and tools it uses, following its imports of the scripts
beside it. Every import counts, also one inside try/except ImportError: a check that cannot run
does not pass.
"""

import ast
import importlib
import os
import re
import sys
import warnings

# Import name -> Debian package (scripts/setup.sh installs them): the C++ tests import these too.
PACKAGES = {
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "mpmath": "python3-mpmath",
    "networkx": "python3-networkx",
    "sklearn": "python3-sklearn",
    "shapely": "python3-shapely",
    "statsmodels": "python3-statsmodels",
    "cvxopt": "python3-cvxopt",
    "Levenshtein": "python3-levenshtein",
    "stdnum": "python3-stdnum",
    "yaml": "python3-yaml",
    "pywt": "python3-pywt",
    "cryptography": "python3-cryptography",
}
# Programs the scripts run -> Debian package.
TOOLS = {"glpsol": "glpk-utils", "units": "units"}
TOOL_USE = re.compile(r"""(?:shutil\.which\(|subprocess\.\w+\(\[)\s*["'](%s)["']""" % "|".join(TOOLS))


def package(module):
    return PACKAGES.get(module, "python3-" + module.lower())


def needs(path, seen):
    """Third-party modules and tools of the script, and of the scripts beside it that it imports."""
    if path in seen:
        return set(), set()
    seen.add(path)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    modules, tools = set(), set(TOOL_USE.findall(text))
    here = os.path.dirname(path)
    for node in ast.walk(ast.parse(text, path)):
        if isinstance(node, ast.Import):
            names = [a.name for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names = [node.module]
        else:
            continue
        for name in names:
            top = name.split(".")[0]
            local = os.path.join(here, top + ".py")
            if os.path.exists(local):
                m, t = needs(local, seen)
                modules |= m
                tools |= t
            elif top not in sys.stdlib_module_names:
                modules.add(top)
    return modules, tools


def main():
    out, scripts = sys.argv[1], sys.argv[2:]
    lines = []
    wanted = set(PACKAGES)
    for path in scripts:
        modules, tools = needs(os.path.abspath(path), set())
        wanted |= modules
        name = os.path.splitext(os.path.basename(path))[0]
        items = sorted(package(m) for m in modules) + sorted(TOOLS[t] for t in tools)
        lines.append("set(VORN_SCRIPT_NEEDS_%s [==[%s]==])" % (name, ";".join(items)))
    missing = []
    warnings.simplefilter("ignore")
    for module in sorted(wanted):
        try:
            importlib.import_module(module)
        except Exception:  # a broken install fails in its own way
            missing.append(package(module))
    lines.insert(0, "set(VORN_PYTHON_PACKAGES [==[%s]==])" % ";".join(sorted(package(m) for m in wanted)))
    lines.insert(1, "set(VORN_PYTHON_MISSING [==[%s]==])" % ";".join(sorted(missing)))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
