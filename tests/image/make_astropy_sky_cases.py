#!/usr/bin/python3
"""Writes astropy_sky_cases.inc: headers of solved frames and, for points
all over each frame, the sky astropy gives them.

Run once with astropy (python3-astropy) and commit the output; the tests
read the table and need no astropy:
    /usr/bin/python3 tests/image/make_astropy_sky_cases.py > tests/image/astropy_sky_cases.inc
"""
import math
import warnings

from astropy import log
from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("ignore")
# astropy notes SIP terms under a CTYPE without -SIP on standard output.
log.setLevel("WARNING")


def card(key, value):
    """A card with a value written as given (a number's text or 'quoted')."""
    text = f"{key:<8}= {value:>20}"
    return f"{text:<80}"


def number(v):
    return f"{v:.12E}"


def tangent(crval, crpix, cd, extra=(), ctype=("RA---TAN", "DEC--TAN")):
    cards = [card("CTYPE1", f"'{ctype[0]}'"), card("CTYPE2", f"'{ctype[1]}'"),
             card("CRVAL1", number(crval[0])), card("CRVAL2", number(crval[1])),
             card("CRPIX1", number(crpix[0])), card("CRPIX2", number(crpix[1]))]
    cards += [card(k, number(v)) for k, v in zip(("CD1_1", "CD1_2", "CD2_1", "CD2_2"), cd)]
    return cards + list(extra)


def turned(scale_x, scale_y, turn, mirrored=False, skew=0.0):
    """A CD matrix: steps of scale_x, scale_y arcseconds along a row and up a
    column, east to the left (right when mirrored), north turned by `turn`
    degrees; the column axis turned `skew` degrees more."""
    t, u = math.radians(turn), math.radians(turn + skew)
    e = 1.0 if mirrored else -1.0
    sx, sy = scale_x / 3600, scale_y / 3600
    return (e * math.cos(t) * sx, -e * math.sin(u) * sy, math.sin(t) * sx, math.cos(u) * sy)


CASES = []


def case(name, width, height, cards, same_sky_as=None, stars=0):
    CASES.append((name, width, height, cards, same_sky_as, stars))


# A frame solved by solve-field: its reference pixel far from the centre.
case("solve-field, CRPIX 585 px off the centre, Dec +60", 1024, 768,
     tangent((150.113, 60.25), (929.0, 612.5), turned(1.52, 1.52, 17.0)))
case("4096 x 4096 at 2 arcsec, CRPIX (1000, 1000), Dec +60", 4096, 4096,
     tangent((201.0, 60.0), (1000.0, 1000.0), turned(2.0, 2.0, -8.0)))
case("6000 x 4000 at 3 arcsec, CRPIX far off, Dec +70", 6000, 4000,
     tangent((80.5, 70.0), (250.0, 3700.0), turned(3.0, 3.0, 33.0)))
case("6 degree field, Dec +85, CRPIX off the frame", 4000, 3000,
     tangent((12.0, 85.0), (-300.0, 2900.0), turned(5.4, 5.4, 120.0)))
case("6 degree field on the equator, CRPIX at the centre", 3000, 2000,
     tangent((359.9, 0.0), (1500.5, 1000.5), turned(7.2, 7.2, -45.0)))
case("Dec -40, mirrored, CRPIX off", 2048, 2048,
     tangent((300.0, -40.0), (100.0, 1900.0), turned(1.1, 1.1, 10.0, mirrored=True)))
case("anisotropic 5 %, turned 25, CRPIX off", 2000, 1500,
     tangent((45.0, 30.0), (1700.0, 200.0), turned(2.0, 2.1, 25.0)))
case("skewed 3 degrees", 2000, 1500,
     tangent((120.0, 45.0), (800.0, 900.0), turned(1.8, 1.8, 5.0, skew=3.0)))
case("skewed 15 degrees", 2000, 1500,
     tangent((120.0, 45.0), (800.0, 900.0), turned(1.8, 1.8, 5.0, skew=15.0)))
case("CRPIX 0, 0", 1500, 1000,
     tangent((210.0, 20.0), (0.0, 0.0), turned(1.3, 1.3, 4.0)))
case("PC and CDELT, turned 50", 1600, 1200,
     [card("CTYPE1", "'RA---TAN'"), card("CTYPE2", "'DEC--TAN'"),
      card("CRVAL1", number(100.0)), card("CRVAL2", number(55.0)),
      card("CRPIX1", number(1400.0)), card("CRPIX2", number(150.0)),
      card("CDELT1", number(-4.0e-4)), card("CDELT2", number(4.0e-4)),
      card("PC1_1", number(math.cos(math.radians(50)))),
      card("PC1_2", number(-math.sin(math.radians(50)))),
      card("PC2_1", number(math.sin(math.radians(50)))),
      card("PC2_2", number(math.cos(math.radians(50))))])
case("CDELT and CROTA2 -130", 1600, 1200,
     [card("CTYPE1", "'RA---TAN'"), card("CTYPE2", "'DEC--TAN'"),
      card("CRVAL1", number(10.0)), card("CRVAL2", number(-65.0)),
      card("CRPIX1", number(100.0)), card("CRPIX2", number(1100.0)),
      card("CDELT1", number(-5.0e-4)), card("CDELT2", number(5.0e-4)),
      card("CROTA2", number(-130.0))])
case("TAN-SIP header, SIP terms 0", 1024, 768,
     tangent((150.113, 60.25), (929.0, 612.5), turned(1.52, 1.52, 17.0),
             extra=[card("A_ORDER", "2"), card("B_ORDER", "2")],
             ctype=("RA---TAN-SIP", "DEC--TAN-SIP")))

# The same skies written other ways FITS allows, and with the pointing
# cards a camera leaves after the world coordinates.
def with_d_exponents(cards):
    out = []
    for c in cards:
        if c[:8].strip() in ("CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2", "CD1_1", "CD1_2", "CD2_1",
                             "CD2_2"):
            c = card(c[:8].strip(), c[10:30].strip().replace("E", "D"))
        out.append(c)
    return out


def with_quoted_numbers(cards):
    out = []
    for c in cards:
        if c[:8].strip() in ("CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2", "CD1_1", "CD1_2", "CD2_1",
                             "CD2_2"):
            c = card(c[:8].strip(), "'" + c[10:30].strip() + "'")
        out.append(c)
    return out


base = CASES[0][3]
case("D exponents", 1024, 768, with_d_exponents(base), same_sky_as=0)
case("numbers written as quoted strings", 1024, 768, with_quoted_numbers(base), same_sky_as=0)
case("pointing cards after the world coordinates", 1024, 768,
     base + [card("OBJCTRA", "'10 02 00.00'"), card("OBJCTDEC", "'+61 00 00.0'"),
             card("RA", number(150.6)), card("DEC", number(60.9))], same_sky_as=0)


# Frames as plate solvers leave them with SIP distortion: the pixel offsets
# (u, v) from CRPIX are corrected by the polynomials A and B before the CD
# matrix; AP and BP, when given, are the solver's own fit of the way back.
def sip_value(terms, u, v):
    return sum(c * u ** p * v ** q for (p, q), c in terms.items())


def sip_cards(a, b, order, inverse_order=None, crpix=None, size=None):
    """The SIP cards of forward terms a and b ({(p, q): value}); with
    inverse_order, AP and BP fitted over the frame by least squares, as a
    solver fits them (so only close to the true inverse)."""
    import numpy as np

    cards = [card("A_ORDER", str(order))]
    cards += [card(f"A_{p}_{q}", number(c)) for (p, q), c in sorted(a.items())]
    cards += [card("B_ORDER", str(order))]
    cards += [card(f"B_{p}_{q}", number(c)) for (p, q), c in sorted(b.items())]
    if inverse_order is None:
        return cards
    width, height = size
    xs, rs = np.meshgrid(np.linspace(0, width - 1, 41), np.linspace(0, height - 1, 31))
    u = xs.ravel() + 1 - crpix[0]
    v = rs.ravel() + 1 - crpix[1]
    big_u = u + sip_value(a, u, v)
    big_v = v + sip_value(b, u, v)
    powers = [(p, q) for p in range(inverse_order + 1) for q in range(inverse_order + 1 - p)]
    design = np.stack([big_u ** p * big_v ** q for p, q in powers], axis=1)
    for name, target in (("AP", u - big_u), ("BP", v - big_v)):
        fit = np.linalg.lstsq(design, target, rcond=None)[0]
        cards += [card(f"{name}_ORDER", str(inverse_order))]
        cards += [card(f"{name}_{p}_{q}", number(c)) for (p, q), c in zip(powers, fit)]
    return cards


def barrel(k, second=None):
    """Cubic barrel (k < 0) or pincushion terms, u (u^2 + v^2) k, and
    optional second-order terms of a tilted detector."""
    a = {(3, 0): k, (1, 2): k}
    b = {(2, 1): k, (0, 3): k}
    for (p, q), (ca, cb) in (second or {}).items():
        a[(p, q)] = ca
        b[(p, q)] = cb
    return a, b


def corner_radius(width, height, crpix):
    return max(math.hypot(x + 1 - crpix[0], r + 1 - crpix[1])
               for x in (0, width - 1) for r in (0, height - 1))


SIP_TAN = ("RA---TAN-SIP", "DEC--TAN-SIP")
TILT = {(2, 0): (3.0e-7, -1.0e-7), (1, 1): (-2.0e-7, 2.5e-7), (0, 2): (1.5e-7, -2.0e-7)}

# A plate solver's output: 4000 x 2700 at 2.5", SIP order 3, 17 pixels of
# barrel distortion at the farthest corner, the solver's inverse beside it.
# Its scatter of points over the frame serves as the frame's stars.
SOLVER_CRPIX = (2011.37, 1342.81)
solver_k = -17.0 / corner_radius(4000, 2700, SOLVER_CRPIX) ** 3
solver_a, solver_b = barrel(solver_k, {k: (a / 5, b / 5) for k, (a, b) in TILT.items()})
case("plate solver: 4000 x 2700 at 2.5 arcsec, SIP order 3, barrel 17 px", 4000, 2700,
     tangent((83.6, 22.0), SOLVER_CRPIX, turned(2.5, 2.5, 12.0),
             extra=sip_cards(solver_a, solver_b, 3, 3, SOLVER_CRPIX, (4000, 2700)),
             ctype=SIP_TAN), stars=240)
case("the same without the inverse terms: the forward terms inverted", 4000, 2700,
     tangent((83.6, 22.0), SOLVER_CRPIX, turned(2.5, 2.5, 12.0),
             extra=sip_cards(solver_a, solver_b, 3), ctype=SIP_TAN))
# As astrometry.net writes it: order 2, CRPIX off the centre, LONPOLE 180
# and LATPOLE 0 (which the tangent projection does not use), a term
# beyond the order (left out, as astropy leaves it).
case("astrometry.net, SIP order 2, CRPIX off the centre, Dec +60", 1024, 768,
     tangent((150.113, 60.25), (929.0, 612.5), turned(1.52, 1.52, 17.0),
             extra=sip_cards({(2, 0): 4.1e-6, (1, 1): -2.2e-6, (0, 2): 1.3e-6},
                             {(2, 0): -1.7e-6, (1, 1): 3.3e-6, (0, 2): 2.6e-6}, 2, 2,
                             (929.0, 612.5), (1024, 768))
             + [card("A_3_0", number(1.0e-3)), card("LONPOLE", number(180.0)),
                card("LATPOLE", number(0.0))],
             ctype=SIP_TAN))
# Mirrored, far south, pincushion of order 4 with linear terms in the
# polynomials, the matrix as CDELT and PC.
mirror_a, mirror_b = barrel(1.5e-10, TILT)
mirror_a.update({(1, 0): 2.0e-4, (0, 1): -1.0e-4, (4, 0): 3.0e-14, (2, 2): 6.0e-14})
mirror_b.update({(1, 0): 1.0e-4, (0, 4): 3.0e-14, (2, 2): -2.0e-14})
case("mirrored, Dec -50, SIP order 4, PC and CDELT", 3000, 2000,
     [card("CTYPE1", "'RA---TAN-SIP'"), card("CTYPE2", "'DEC--TAN-SIP'"),
      card("CRVAL1", number(250.0)), card("CRVAL2", number(-50.0)),
      card("CRPIX1", number(1400.0)), card("CRPIX2", number(1100.0)),
      card("CDELT1", number(4.5e-4)), card("CDELT2", number(4.5e-4)),
      card("PC1_1", number(math.cos(math.radians(-30)))),
      card("PC1_2", number(-math.sin(math.radians(-30)))),
      card("PC2_1", number(math.sin(math.radians(-30)))),
      card("PC2_2", number(math.cos(math.radians(-30))))]
     + sip_cards(mirror_a, mirror_b, 4, 4, (1400.0, 1100.0), (3000, 2000)))
# SIP terms under CTYPE RA---TAN, which astropy applies all the same; and a
# solver's PVi_j copy of the distortion beside SIP terms, which astropy drops.
case("SIP terms without -SIP in CTYPE", 4000, 2700,
     tangent((83.6, 22.0), SOLVER_CRPIX, turned(2.5, 2.5, 12.0),
             extra=sip_cards(solver_a, solver_b, 3)))
case("SIP terms with a PVi_j copy beside them", 4000, 2700,
     tangent((83.6, 22.0), SOLVER_CRPIX, turned(2.5, 2.5, 12.0),
             extra=sip_cards(solver_a, solver_b, 3)
             + [card(k, number(v)) for k, v in (("PV1_0", 0.0), ("PV1_1", 1.0),
                                                ("PV1_2", 0.0), ("PV2_0", 0.0),
                                                ("PV2_1", 1.0), ("PV2_2", 0.0))],
             ctype=SIP_TAN))
# A 6 degree field near the pole with an order 5 distortion.
wide_a, wide_b = barrel(-2.0e-10, TILT)
wide_a.update({(5, 0): 1.0e-17, (3, 2): 2.0e-17, (1, 4): 1.0e-17})
wide_b.update({(0, 5): 1.0e-17, (2, 3): 2.0e-17, (4, 1): 1.0e-17})
case("6 degree field, Dec +85, SIP order 5", 4000, 3000,
     tangent((12.0, 85.0), (2100.0, 1400.0), turned(5.4, 5.4, 120.0),
             extra=sip_cards(wide_a, wide_b, 5, 5, (2100.0, 1400.0), (4000, 3000)),
             ctype=SIP_TAN))


def points(width, height, stars=0):
    """Corners, edges, the centre and a scatter between them (0-based);
    then `stars` points spread over the frame 30 pixels inside its edges."""
    xs = [0, width - 1, (width - 1) / 2, width * 0.25, width * 0.8]
    rs = [0, height - 1, (height - 1) / 2, height * 0.3, height * 0.9]
    out = [(x, r) for x in xs for r in rs]
    for k in range(6):
        out.append(((k * 0.377 % 1) * (width - 1), (k * 0.611 % 1) * (height - 1)))
    seed = 12345
    for _ in range(stars):
        place = []
        for size in (width, height):
            seed = (seed * 1103515245 + 12345) % 2 ** 31
            place.append(round(30 + seed / 2 ** 31 * (size - 61), 2))
        out.append(tuple(place))
    return out


def main():
    print("// Generated by make_astropy_sky_cases.py with astropy "
          f"{__import__('astropy').__version__}: do not edit.")
    print("// Each case: the frame's size, its world-coordinate cards and, for")
    print("// points over the frame (0-based column, row), the sky astropy gives")
    print("// them (WCS(header).all_pix2world(x, r, 0); all_world2pix gives each")
    print("// point back within 1e-6 pixel) and the local scale (arcseconds per")
    print("// pixel) at the frame's centre.")
    for name, width, height, cards, same, stars in CASES:
        sky_cards = CASES[same][3] if same is not None else cards
        header = fits.Header.fromstring("".join(sky_cards), sep="")
        header["NAXIS"] = 2
        header["NAXIS1"] = width
        header["NAXIS2"] = height
        wcs = WCS(header)
        pts = points(width, height, stars)
        sky = wcs.all_pix2world([p[0] for p in pts], [p[1] for p in pts], 0)
        back = wcs.all_world2pix(sky[0], sky[1], 0, tolerance=1e-10, maxiter=100)
        for (x, r), bx, br in zip(pts, back[0], back[1]):
            assert math.hypot(bx - x, br - r) < 1e-6, (name, x, r, bx, br)
        scales = wcs.proj_plane_pixel_scales()
        scale = math.sqrt(scales[0].value * scales[1].value) * 3600
        print("{" + f'"{name}", {width}, {height}, {scale:.9f},')
        print("  {" + ",\n   ".join('"' + c.rstrip() + '"' for c in cards) + "},")
        print("  {" + ",\n   ".join(f"{{{x:.4f}, {r:.4f}, {a:.10f}, {d:.10f}}}"
                                     for (x, r), a, d in zip(pts, sky[0], sky[1])) + "}},")


main()
