#!/usr/bin/python3
"""Writes astropy_sky_cases.inc: headers of solved frames and, for points
all over each frame, the sky astropy gives them.

Run once with astropy (python3-astropy) and commit the output; the tests
read the table and need no astropy:
    /usr/bin/python3 tests/image/make_astropy_sky_cases.py > tests/image/astropy_sky_cases.inc
"""
import math
import warnings

from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("ignore")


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


def case(name, width, height, cards, same_sky_as=None):
    CASES.append((name, width, height, cards, same_sky_as))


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


def points(width, height):
    """Corners, edges, the centre and a scatter between them (0-based)."""
    xs = [0, width - 1, (width - 1) / 2, width * 0.25, width * 0.8]
    rs = [0, height - 1, (height - 1) / 2, height * 0.3, height * 0.9]
    out = [(x, r) for x in xs for r in rs]
    for k in range(6):
        out.append(((k * 0.377 % 1) * (width - 1), (k * 0.611 % 1) * (height - 1)))
    return out


def main():
    print("// Generated by make_astropy_sky_cases.py with astropy "
          f"{__import__('astropy').__version__}: do not edit.")
    print("// Each case: the frame's size, its world-coordinate cards and, for")
    print("// points over the frame (0-based column, row), the sky astropy gives")
    print("// them (WCS(header).all_pix2world(x, r, 0)) and the local scale")
    print("// (arcseconds per pixel) at the frame's centre.")
    for name, width, height, cards, same in CASES:
        sky_cards = CASES[same][3] if same is not None else cards
        header = fits.Header.fromstring("".join(sky_cards), sep="")
        header["NAXIS"] = 2
        header["NAXIS1"] = width
        header["NAXIS2"] = height
        wcs = WCS(header)
        pts = points(width, height)
        sky = wcs.all_pix2world([p[0] for p in pts], [p[1] for p in pts], 0)
        scales = wcs.proj_plane_pixel_scales()
        scale = math.sqrt(scales[0].value * scales[1].value) * 3600
        print("{" + f'"{name}", {width}, {height}, {scale:.9f},')
        print("  {" + ",\n   ".join('"' + c.rstrip() + '"' for c in cards) + "},")
        print("  {" + ",\n   ".join(f"{{{x:.4f}, {r:.4f}, {a:.10f}, {d:.10f}}}"
                                     for (x, r), a, d in zip(pts, sky[0], sky[1])) + "}},")


main()
