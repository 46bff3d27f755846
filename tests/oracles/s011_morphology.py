#!/usr/bin/python3
"""Modules image_morphology and image_regions of worker_s011 against
scipy.ndimage: binary_erosion / binary_dilation with a (2h+1)-square
structure and background outside the image, binary_fill_holes, 4-connected
label (components numbered in raster order of their first pixel),
distance_transform_cdt(metric='taxicab'); the Otsu threshold as
plain NumPy between-class variance over 256 integer bins.

Run with no arguments: replays the answered calls of
tests/library/s011/image_morphology.cases and the mask and component-box
calls of image_regions.cases. With
--fill <file>, writes the model's expectation after each lone "?".
"""
import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, fill_cases, read_cases, typed_arguments  # noqa: E402
from simcore import split_array  # noqa: E402

CROSS = ndimage.generate_binary_structure(2, 1)


def flist(values):
    return "[" + ",".join(repr(float(v)) for v in values) + "]"


def ilist(values):
    return "[" + ",".join(str(int(v)) for v in values) + "]"


def pixels(image, w, h):
    flat = [float(v) for v in image[: w * h]] + [0.0] * max(0, w * h - len(image))
    return np.array(flat, dtype=float).reshape(h, w)


def mask(image, w, h, thr):
    return pixels(image, w, h) >= thr


def square(size, fg):
    # A window wider than the image reaches only background beyond it.
    r = min(max(size, 1) // 2, max(fg.shape))
    return r, np.ones((2 * r + 1, 2 * r + 1), dtype=bool)


def erode(fg, size):
    r, s = square(size, fg)
    return fg.copy() if r == 0 else ndimage.binary_erosion(fg, structure=s, border_value=0)


def dilate(fg, size):
    r, s = square(size, fg)
    return fg.copy() if r == 0 else ndimage.binary_dilation(fg, structure=s, border_value=0)


def as255(b):
    return flist(np.where(b.ravel(), 255.0, 0.0))


def boxes_of(fg):
    lab, count = ndimage.label(fg, structure=CROSS)
    out = []
    for k, sl in enumerate(ndimage.find_objects(lab), 1):
        area = int((lab[sl] == k).sum())
        out.append((area, k, sl[1].start, sl[0].start, sl[1].stop - 1, sl[0].stop - 1))
    return lab, out


def morphology(function, args):
    image, w, h = args[0], args[1], args[2]
    if w < 1 or h < 1:
        return "ok 0.0" if function == "foreground_area_ratio_flat" else "ok []"
    if function == "foreground_area_ratio_flat":
        n, listed = w * h, image[: w * h]
        count = sum(1 for v in listed if v >= args[3]) + (n - len(listed) if 0.0 >= args[3] else 0)
        return "ok " + repr(count / n)
    if function in ("binary_erode_flat", "binary_dilate_flat", "binary_open_flat", "binary_close_flat"):
        size, thr = args[3], args[4]
        fg = mask(image, w, h, thr)
        op = {"binary_erode_flat": [erode], "binary_dilate_flat": [dilate],
              "binary_open_flat": [erode, dilate], "binary_close_flat": [dilate, erode]}[function]
        for step in op:
            fg = step(fg, size)
        return "ok " + as255(fg)
    fg = mask(image, w, h, args[3])
    if function == "binary_fill_holes_flat":
        return "ok " + as255(ndimage.binary_fill_holes(fg, structure=CROSS))
    if function == "connected_components_4_flat":
        return "ok " + ilist(ndimage.label(fg, structure=CROSS)[0].ravel())
    if function == "largest_component_bbox_flat":
        _, boxes = boxes_of(fg)
        if not boxes:
            return "ok []"
        best = max(boxes, key=lambda b: (b[0], -b[1]))
        return "ok " + ilist([best[2], best[3], best[4], best[5], best[0]])
    if function == "distance_transform_cityblock_flat":
        if fg.all():
            return "ok " + ilist([w + h + 1] * (w * h))
        return "ok " + ilist(ndimage.distance_transform_cdt(fg, metric="taxicab").ravel())
    raise KeyError(function)


def otsu_bins(values):
    return np.clip(np.trunc(np.clip(values, 0, 255)), 0, 255).astype(int)


def otsu_threshold(bins):
    hist = np.bincount(bins, minlength=256).astype(float)
    best, best_t = -1.0, 0
    for t in range(256):
        w0 = hist[: t + 1].sum()
        if w0 == 0:
            continue
        if w0 == len(bins):
            break
        w1 = len(bins) - w0
        k = np.arange(256)
        m0 = (k[: t + 1] * hist[: t + 1]).sum() / w0
        m1 = (k[t + 1:] * hist[t + 1:]).sum() / w1
        score = w0 * w1 * (m0 - m1) * (m0 - m1)
        if score > best:
            best, best_t = score, t
    return best_t


def regions(function, args):
    if function == "connected_component_boxes_flat":
        image, w, h, thr, keep = args
        if w < 1 or h < 1 or len(image) < w * h:
            return "generic"
        if keep < 1:
            return "ok []"
        _, boxes = boxes_of(mask(image, w, h, thr))
        boxes.sort(key=lambda b: (-b[0], b[1]))
        return "ok " + ilist([v for b in boxes[:keep] for v in (b[2], b[3], b[4], b[5], b[0])])
    if function in ("foreground_mask_otsu_flat", "largest_foreground_box_flat"):
        image, w, h = args
        if w < 1 or h < 1 or len(image) < w * h:
            return "generic"
        bins = otsu_bins(pixels(image, w, h).ravel())
        dark = (bins <= otsu_threshold(bins)).reshape(h, w)
        if function == "foreground_mask_otsu_flat":
            return "ok " + as255(dark)
        _, boxes = boxes_of(dark)
        if not boxes:
            return "ok []"
        best = sorted(boxes, key=lambda b: (-b[0], b[1]))[0]
        return "ok " + ilist([best[2], best[3], best[4], best[5], best[0]])
    return None


# Each modelled function's parameters as checks.decode_typed kinds.
KINDS = dict(
    [(f, "LIIIF") for f in ("binary_erode_flat", "binary_dilate_flat", "binary_open_flat", "binary_close_flat")]
    + [(f, "LIIF") for f in ("foreground_area_ratio_flat", "binary_fill_holes_flat", "connected_components_4_flat",
                             "largest_component_bbox_flat", "distance_transform_cityblock_flat")]
    + [("connected_component_boxes_flat", "LIIFI"), ("foreground_mask_otsu_flat", "LII"),
       ("largest_foreground_box_flat", "LII")])


def model(module, function, args_text):
    if function not in KINDS:
        if module == "image_morphology":
            raise KeyError(function)
        return None
    try:
        if len(split_array(args_text)) != len(KINDS[function]):
            raise Refused()
        args = typed_arguments(KINDS[function], args_text)
    except Refused:
        return "generic"
    if module == "image_morphology":
        return morphology(function, args)
    return regions(function, args)


CASES = {
    "image_morphology": os.path.join(TESTS_DIR, "library/s011/image_morphology.cases"),
    "image_regions": os.path.join(TESTS_DIR, "library/s011/image_regions.cases"),
}

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        sys.exit(0)
    c = Checker()
    # Only the answered calls are modelled; failures and arity rows are the
    # case files' own business.
    for module, path in CASES.items():
        if not os.path.exists(path):
            continue
        for suite, calls in read_cases(path, module):
            for no, mod, function, args, expectation in calls:
                if not expectation.startswith("ok "):
                    continue
                got = model(mod, function, args)
                if got is not None:
                    c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)
    c.finish()
