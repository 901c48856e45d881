#!/usr/bin/python3
# Adds an infinity sign (U+221E, glyph "infinity") to an Aileron font.
#
# The Aileron files come from the npm package @fontsource/aileron, whose only
# subset ("latin") has no infinity sign, yet the editor shows "-∞ dB" and "-∞".
# Aileron is CC0 1.0 (public domain), so we extend it with a glyph of our own,
# drawn here from the face's own measurements: the stroke weights of its '+'
# and '=', the maths axis and height of '=', an advance a little wider than 'o'.
# The glyph is mapped in every Unicode cmap subtable (and at 0xB0, infinity's
# code, in the Mac Roman one); nothing else in the font changes.
#
# Usage: add_infinity.py IN.otf OUT.otf   (TrueType outlines; IN may be OUT)
# Needs Debian's python3-fonttools.
import math
import sys

from fontTools.pens.basePen import BasePen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

GLYPH_NAME = "infinity"
CODEPOINT = 0x221E
MAC_ROMAN_CODE = 0xB0  # the infinity sign's code in Mac Roman

ADVANCE_FACTOR = 1.3   # advance relative to 'o'
HEIGHT_FACTOR = 1.35   # ink height relative to the span of '='
SAMPLES = 1440         # centreline samples for the geometry
SPACING = 40.0         # approximate distance between emitted control points (font units)


class FlattenPen(BasePen):
    """Collects a glyph's contours as closed polylines."""

    def __init__(self, glyphSet, steps=16):
        super().__init__(glyphSet)
        self.steps = steps
        self.contours = []

    def _moveTo(self, pt):
        self.contours.append([pt])

    def _lineTo(self, pt):
        self.contours[-1].append(pt)

    def _qCurveToOne(self, p1, p2):
        p0 = self.contours[-1][-1]
        for i in range(1, self.steps + 1):
            t = i / self.steps
            u = 1.0 - t
            self.contours[-1].append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                                      u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))

    def _closePath(self):
        pass

    _endPath = _closePath


def outline(font, char):
    glyph_set = font.getGlyphSet()
    pen = FlattenPen(glyph_set)
    glyph_set[font.getBestCmap()[ord(char)]].draw(pen)
    return pen.contours


def crossings(contours, axis, value):
    """Where the outline crosses the line axis==value (axis 0: x=value, 1: y=value), sorted."""
    other = 1 - axis
    found = []
    for contour in contours:
        for p, q in zip(contour, contour[1:] + contour[:1]):
            if (p[axis] <= value < q[axis]) or (q[axis] <= value < p[axis]):
                t = (value - p[axis]) / (q[axis] - p[axis])
                found.append(p[other] + t * (q[other] - p[other]))
    return sorted(found)


def measure(font):
    """The face's maths-sign weights and proportions.

    Aileron draws its maths signs lighter than its letters, so the stroke
    follows them: as thick as the vertical bar of '+' where it runs
    vertically, as thick as the bars of '=' where it runs horizontally. The
    maths axis, height and side bearings come from '=', the advance from 'o'.
    """
    hmtx = font["hmtx"]
    cmap = font.getBestCmap()
    equal = outline(font, "=")
    plus = outline(font, "+")
    if len(equal) != 2:
        raise ValueError("unexpected '=': %d contours" % len(equal))
    bars = [max(p[1] for p in c) - min(p[1] for p in c) for c in equal]
    eys = [p[1] for c in equal for p in c]
    axis = (min(eys) + max(eys)) / 2
    # The vertical bar of '+' halfway between the axis and its top.
    pys = [p[1] for c in plus for p in c]
    stem = crossings(plus, 1, (axis + max(pys)) / 2)
    if len(stem) != 2:
        raise ValueError("unexpected '+': %d crossings" % len(stem))
    equal_advance, equal_lsb = hmtx[cmap[ord("=")]]
    equal_xmax = max(p[0] for c in equal for p in c)
    return {
        "vertical_stem": stem[1] - stem[0],
        "horizontal_stem": sum(bars) / len(bars),
        "axis": axis,
        "height": (max(eys) - min(eys)) * HEIGHT_FACTOR,
        "advance": round(hmtx[cmap[ord("o")]][0] * ADVANCE_FACTOR),
        "side_bearing": (equal_lsb + equal_advance - equal_xmax) / 2,
    }


def centreline(m):
    """Gerono's lemniscate x = a sin t, y = b sin t cos t: a figure eight
    through the origin, right lobe clockwise, left lobe anticlockwise.

    Returns (t, x, y, dx, dy) samples, the direction from the neighbouring
    samples, t from -pi/2 (the left end) over one turn, so both passes
    through the centre (t = 0 and t = pi) lie inside the sequence.
    """
    # The centreline's extremes lie half a stroke inside the ink box.
    a = (m["advance"] - 2 * m["side_bearing"] - m["vertical_stem"]) / 2
    b = m["height"] - m["horizontal_stem"]  # sin t cos t peaks at 1/2
    ts = [-math.pi / 2 + 2 * math.pi * i / SAMPLES for i in range(SAMPLES)]
    xy = [(a * math.sin(t), b * math.sin(t) * math.cos(t)) for t in ts]
    points = []
    for i, t in enumerate(ts):
        p, q = xy[i - 1], xy[(i + 1) % SAMPLES]
        points.append((t, xy[i][0], xy[i][1], q[0] - p[0], q[1] - p[1]))
    return points


def offsets(m, line):
    """The stroke's two edges: left and right of the direction of travel,
    its thickness going smoothly from the vertical to the horizontal weight."""
    sv, sh = m["vertical_stem"], m["horizontal_stem"]
    left, right = [], []
    for _, x, y, dx, dy in line:
        length = math.hypot(dx, dy)
        ux, uy = dx / length, dy / length
        half = math.sqrt((sv * uy) ** 2 + (sh * ux) ** 2) / 2
        nx, ny = -uy, ux
        left.append((x + half * nx, y + half * ny))
        right.append((x - half * nx, y - half * ny))
    return left, right


def segment_intersection(p, q, r, s):
    d = (q[0] - p[0]) * (s[1] - r[1]) - (q[1] - p[1]) * (s[0] - r[0])
    if d == 0:
        return None
    u = ((r[0] - p[0]) * (s[1] - r[1]) - (r[1] - p[1]) * (s[0] - r[0])) / d
    v = ((r[0] - p[0]) * (q[1] - p[1]) - (r[1] - p[1]) * (q[0] - p[0])) / d
    if 0 <= u < 1 and 0 <= v < 1:
        return u, v
    return None


def cross(curve_a, range_a, curve_b, range_b):
    """The single crossing of curve_a[range_a] with curve_b[range_b]: (i, u, j, v, point)."""
    hits = []
    for i in range_a:
        p, q = curve_a[i], curve_a[(i + 1) % len(curve_a)]
        for j in range_b:
            r, s = curve_b[j], curve_b[(j + 1) % len(curve_b)]
            hit = segment_intersection(p, q, r, s)
            if hit:
                u, v = hit
                hits.append((i, u, j, v, (p[0] + u * (q[0] - p[0]), p[1] + u * (q[1] - p[1]))))
    if len(hits) != 1:
        raise ValueError("expected one crossing near the centre, found %d" % len(hits))
    return hits[0]


def run(curve, start, end):
    """curve from crossing position start=(i, u) forwards to end=(j, v), both exclusive."""
    n = len(curve)
    points = []
    i = (start[0] + 1) % n
    while True:
        points.append(curve[i])
        if i == end[0]:
            break
        i = (i + 1) % n
    return points


def resample(points, first, last):
    """Evenly spaced points along first, points..., last (the ends excluded)."""
    path = [first] + points + [last]
    lengths = [0.0]
    for p, q in zip(path, path[1:]):
        lengths.append(lengths[-1] + math.hypot(q[0] - p[0], q[1] - p[1]))
    count = max(3, int(round(lengths[-1] / SPACING)))
    out = []
    j = 0
    for k in range(1, count):
        target = lengths[-1] * k / count
        while lengths[j + 1] < target:
            j += 1
        t = (target - lengths[j]) / (lengths[j + 1] - lengths[j])
        out.append((path[j][0] + t * (path[j + 1][0] - path[j][0]),
                    path[j][1] + t * (path[j + 1][1] - path[j][1])))
    return out


def build_contours(m):
    """Three simple contours: the outline (clockwise) and the two counters
    (anticlockwise), as lists of runs; each run is (corner, smooth points) with
    the corner on the curve and the smooth points as off-curve controls."""
    line = centreline(m)
    left, right = offsets(m, line)
    n = len(line)
    # Samples near the two passes through the centre (t = 0 and t = pi).
    near0 = [i for i in range(n) if abs(line[i][0]) < 0.6]
    near_pi = [i for i in range(n) if abs(line[i][0] - math.pi) < 0.6]
    # On the way out (t = 0) the stroke rises to the right, on the way back
    # (t = pi) it rises to the left. The left edge is the left counter's
    # edge on the left and the outline on the right; the right edge the other way.
    tip_l = cross(left, near0, left, near_pi)        # point of the left counter
    tip_r = cross(right, near0, right, near_pi)      # point of the right counter
    notch_t = cross(left, near0, right, near_pi)     # top of the crossing
    notch_b = cross(right, near0, left, near_pi)     # bottom of the crossing

    def at(c, first):
        return (c[0], c[1]) if first else (c[2], c[3])

    # Outline: top notch, round the right lobe on the left edge to the bottom
    # notch, then round the left lobe on the right edge backwards to the top.
    right_outer = run(left, at(notch_t, True), at(notch_b, False))
    left_outer = list(reversed(run(right, at(notch_t, False), at(notch_b, True))))
    outer = [(notch_t[4], resample(right_outer, notch_t[4], notch_b[4])),
             (notch_b[4], resample(left_outer, notch_b[4], notch_t[4]))]
    # Left counter: from its point round the left lobe (anticlockwise already).
    left_hole = run(left, at(tip_l, False), at(tip_l, True))
    # Right counter: the right lobe runs clockwise, so reverse it.
    right_hole = list(reversed(run(right, at(tip_r, True), at(tip_r, False))))
    holes = [[(tip_l[4], resample(left_hole, tip_l[4], tip_l[4]))],
             [(tip_r[4], resample(right_hole, tip_r[4], tip_r[4]))]]
    return [outer] + holes


def place(m, contours):
    """Moves the drawing from the origin to the glyph's box, in whole units."""
    dx = m["advance"] / 2
    dy = m["axis"]

    def pt(p):
        return (int(round(p[0] + dx)), int(round(p[1] + dy)))

    return [[(pt(corner), [pt(p) for p in smooth]) for corner, smooth in runs] for runs in contours]


def signed_area(points):
    return sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(points, points[1:] + points[:1])) / 2


def winding(polygons, x, y):
    total = 0
    for poly in polygons:
        for p, q in zip(poly, poly[1:] + poly[:1]):
            if p[1] <= y < q[1] and (q[0] - p[0]) * (y - p[1]) - (x - p[0]) * (q[1] - p[1]) > 0:
                total += 1
            elif q[1] <= y < p[1] and (q[0] - p[0]) * (y - p[1]) - (x - p[0]) * (q[1] - p[1]) < 0:
                total -= 1
    return total


def draw_glyph(contours, glyph_set):
    pen = TTGlyphPen(glyph_set)
    for runs in contours:
        pen.moveTo(runs[0][0])
        for index, (_, smooth) in enumerate(runs):
            nxt = runs[(index + 1) % len(runs)][0]
            pen.qCurveTo(*smooth, nxt)
        pen.closePath()
    return pen.glyph()


def check(glyph, glyf, m):
    """Outline clockwise, counters anticlockwise, counters empty under non-zero winding."""
    coords, ends, _ = glyph.getCoordinates(glyf)
    polys, start = [], 0
    for end in ends:
        polys.append([tuple(coords[i]) for i in range(start, end + 1)])
        start = end + 1
    areas = [signed_area(p) for p in polys]
    if len(polys) != 3 or not (areas[0] < 0 < areas[1] and areas[2] > 0):
        raise ValueError("wrong contour directions: %r" % areas)
    centre_x, axis = m["advance"] / 2, m["axis"]
    for poly in polys[1:]:
        hx = sum(p[0] for p in poly) / len(poly)
        if winding(polys, hx, axis) != 0:
            raise ValueError("a counter is filled")
    if winding(polys, centre_x, axis) == 0:
        raise ValueError("the crossing is not filled")


def add_infinity(source, target):
    # Measure on a separate copy so no existing glyph of the output is
    # decompiled and rewritten.
    m = measure(TTFont(source))
    font = TTFont(source, recalcTimestamp=False)
    if "glyf" not in font:
        raise ValueError("%s has no TrueType outlines" % source)
    cmap = font["cmap"]
    if GLYPH_NAME in font.getGlyphOrder() or any(
            CODEPOINT in t.cmap for t in cmap.tables if t.isUnicode()):
        raise ValueError("%s already has an infinity sign" % source)

    glyf = font["glyf"]
    contours = place(m, build_contours(m))
    glyph = draw_glyph(contours, glyf)
    glyph.recalcBounds(glyf)
    check(glyph, glyf, m)

    order = font.getGlyphOrder() + [GLYPH_NAME]
    font.setGlyphOrder(order)
    glyf.glyphOrder = order
    glyf.glyphs[GLYPH_NAME] = glyph
    font["hmtx"][GLYPH_NAME] = (m["advance"], glyph.xMin)
    for table in cmap.tables:
        if table.isUnicode() and table.format in (4, 12):
            table.cmap[CODEPOINT] = GLYPH_NAME
        elif (table.platformID, table.platEncID) == (1, 0) and MAC_ROMAN_CODE not in table.cmap:
            table.cmap[MAC_ROMAN_CODE] = GLYPH_NAME
    font.save(target)
    return m, glyph


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: add_infinity.py IN.otf OUT.otf\n")
        return 2
    try:
        m, glyph = add_infinity(argv[1], argv[2])
    except ValueError as error:
        sys.stderr.write("add_infinity.py: %s\n" % error)
        return 1
    sys.stderr.write("%s: stems %.0f/%.0f, axis %.0f, height %.0f, advance %d, box %d..%d x %d..%d\n" % (
        argv[2], m["vertical_stem"], m["horizontal_stem"], m["axis"], m["height"], m["advance"],
        glyph.xMin, glyph.xMax, glyph.yMin, glyph.yMax))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
