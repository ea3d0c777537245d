#!/usr/bin/python3
"""Writes astropy_date_cases.inc: the date and time cards of frames as other
programs write them, and the start of the exposure astropy reads from them.

Run once with astropy (python3-astropy) and commit the output; the tests
read the table and need no astropy:
    /usr/bin/python3 tests/image/make_astropy_date_cases.py > tests/image/astropy_date_cases.inc

The reference is the FITS standard's reading, through astropy: the cards are
written by astropy.io.fits, their dates read by wcslib (astropy.wcs, which
also turns the old "dd/mm/yy" form into a date and fills in the MJD of
each date it finds) and astropy.time. The start of the exposure is DATE-OBS
(with TIME-OBS or UT when it holds only the date), else DATE-BEG (the same),
else DATE-AVG less half the exposure. DATE says when the file was written
and is no time of the observation: a frame with no other date card has no
start, and the reader must say that it took DATE's in its place. The
exposure is the exposure card's, else the time from the start to DATE-END,
as astropy.time subtracts them.
"""
import warnings

from astropy.io import fits
from astropy.time import Time, TimeDelta
from astropy.wcs import WCS

warnings.simplefilter("ignore")

CASES = []


def case(name, cards):
    header = fits.Header()
    for key, value, comment in cards:
        header.append((key, value, comment))
    CASES.append((name, header))


def wcslib_dates(header):
    """The date cards as wcslib reads and completes them (its dates need a
    world coordinate system to hang on: a bare one is added)."""
    h = header.copy()
    h["NAXIS"] = 2
    h["CTYPE1"] = "RA---TAN"
    h["CTYPE2"] = "DEC--TAN"
    w = WCS(h)
    w.fix()
    return w.wcs


def with_time(date, header):
    """A date without its time gets that of TIME-OBS or UT."""
    if "T" in date:
        return Time(date, format="isot", scale="utc")
    for key in ("TIME-OBS", "UT"):
        if key in header:
            return Time(date + "T" + header[key], format="isot", scale="utc")
    return None


def exposure(header, start):
    """The exposure: its card's, else DATE-END less the start."""
    for key in ("EXPTIME", "EXPOSURE"):
        if key in header:
            return float(header[key])
    if "DATE-END" in header and start is not None:
        return round((Time(header["DATE-END"], format="isot", scale="utc") - start).sec, 6)
    return 0.0


def reference(header):
    """The start astropy reads, and whether DATE alone stands for it ("start"
    when DATE gives the date and time, "date" when only the date)."""
    dates = wcslib_dates(header)
    start = None
    if dates.dateobs:
        start = with_time(dates.dateobs, header)
    elif dates.datebeg:
        start = with_time(dates.datebeg, header)
    elif dates.dateavg:
        start = Time(dates.dateavg, format="isot", scale="utc") - TimeDelta(
            header.get("EXPTIME", 0.0) / 2, format="sec")
    if start is not None:
        # The header's other cards of the start agree with it.
        for key, mjd in (("MJD-OBS", dates.mjdobs), ("MJD-BEG", dates.mjdbeg)):
            if key in header:
                assert abs((Time(mjd, format="mjd", scale="utc") - start).sec) < 0.001, header
        return start, ""
    written = Time(header["DATE"], format="isot", scale="utc")
    if "T" in header["DATE"] and "TIME-OBS" not in header and "UT" not in header:
        return written, "start"
    return with_time(written.isot[:10], header), "date"


# Every frame below starts at 2021-03-15 04:05:06.789 UT and is exposed for
# 120 s; the file is written after a 25 s readout.
START = Time("2021-03-15T04:05:06.789", scale="utc")
EXPOSURE = 120.0
MIDDLE = START + TimeDelta(EXPOSURE / 2, format="sec")
END = START + TimeDelta(EXPOSURE, format="sec")
WRITTEN = END + TimeDelta(25.0, format="sec")


def iso(t, decimals=3):
    return t.isot if decimals == 3 else t.strftime("%Y-%m-%dT%H:%M:%S")


case("astropy/ccdproc: DATE-OBS with the time, EXPTIME",
     [("DATE-OBS", iso(START), "Start of exposure"), ("EXPTIME", EXPOSURE, "")])
case("camera control: DATE-OBS without decimals, EXPTIME and EXPOSURE, DATE",
     [("DATE", iso(WRITTEN, 0), "file creation date"),
      ("DATE-OBS", iso(START, 0), "[ISO 8601] UTC date/time of exposure start"),
      ("EXPTIME", EXPOSURE, "[s] exposure duration"), ("EXPOSURE", EXPOSURE, "")])
case("IRAF: DATE-OBS with the date only, TIME-OBS",
     [("DATE-OBS", START.isot[:10], "date of observation"),
      ("TIME-OBS", START.isot[11:], "start of exposure"), ("EXPTIME", EXPOSURE, "")])
case("old observatory: DATE-OBS dd/mm/yy, UT",
     [("DATE-OBS", "15/03/96", "date (dd/mm/yy) of obs."), ("UT", "04:05:06.7", "UT of start"),
      ("EXPOSURE", EXPOSURE, "")])
case("DATE-OBS with DATE-AVG, MJD-OBS and MJD-AVG",
     [("DATE-OBS", iso(START), ""), ("MJD-OBS", START.mjd, ""), ("DATE-AVG", iso(MIDDLE), ""),
      ("MJD-AVG", MIDDLE.mjd, ""), ("EXPTIME", EXPOSURE, "")])
case("observatory: DATE-BEG and DATE-END, DATE at readout",
     [("DATE", iso(WRITTEN), "file written"), ("DATE-BEG", iso(START), "start of exposure"),
      ("DATE-END", iso(END), "end of exposure"), ("EXPTIME", EXPOSURE, "")])
case("observatory: DATE-BEG, MJD-BEG, DATE-AVG, MJD-AVG, DATE at readout",
     [("DATE", iso(WRITTEN), ""), ("DATE-BEG", iso(START), ""), ("MJD-BEG", START.mjd, ""),
      ("DATE-AVG", iso(MIDDLE), ""), ("MJD-AVG", MIDDLE.mjd, ""), ("TELAPSE", EXPOSURE, ""),
      ("EXPTIME", EXPOSURE, "")])
case("DATE-AVG and DATE before DATE-BEG",
     [("DATE-AVG", iso(MIDDLE), ""), ("DATE", iso(WRITTEN), ""), ("DATE-BEG", iso(START), ""),
      ("EXPTIME", EXPOSURE, "")])
case("DATE-BEG with the date only, TIME-OBS",
     [("DATE", iso(WRITTEN), ""), ("DATE-BEG", START.isot[:10], ""),
      ("TIME-OBS", START.isot[11:], ""), ("EXPTIME", EXPOSURE, "")])
case("DATE-OBS and DATE-BEG, MJD-OBS",
     [("DATE-BEG", iso(START), ""), ("DATE-OBS", iso(START), ""), ("MJD-OBS", START.mjd, ""),
      ("DATE", iso(WRITTEN), ""), ("EXPTIME", EXPOSURE, "")])
case("DATE-AVG and MJD-OBS, no DATE-OBS",
     [("DATE-AVG", iso(MIDDLE), "mid-exposure"), ("MJD-OBS", START.mjd, "start"),
      ("EXPTIME", EXPOSURE, "")])
case("DATE-AVG alone",
     [("DATE-AVG", iso(MIDDLE), "mid-exposure"), ("EXPTIME", EXPOSURE, "")])
case("DATE alone, written at readout",
     [("DATE", iso(WRITTEN), "file written"), ("EXPTIME", EXPOSURE, "")])
case("DATE alone without decimals",
     [("DATE", iso(WRITTEN, 0), ""), ("EXPTIME", EXPOSURE, "")])
case("DATE with TIME-OBS",
     [("DATE", iso(WRITTEN), ""), ("TIME-OBS", START.isot[11:], ""), ("EXPTIME", EXPOSURE, "")])
case("capture program: DATE-OBS to the millisecond, TIME-OBS and UT to the second",
     [("DATE-OBS", iso(START), "UTC start of exposure"), ("TIME-OBS", iso(START, 0)[11:], ""),
      ("UT", iso(START, 0)[11:], ""), ("EXPTIME", EXPOSURE, "")])
case("DATE-OBS with the date only, TIME-OBS to the millisecond, UT to the second",
     [("DATE-OBS", START.isot[:10], ""), ("TIME-OBS", START.isot[11:], ""),
      ("UT", iso(START, 0)[11:], ""), ("EXPTIME", EXPOSURE, "")])
case("DATE-OBS and DATE-END, no exposure card",
     [("DATE-OBS", iso(START), "start of exposure"), ("DATE-END", iso(END), "end of exposure")])
case("DATE-BEG and DATE-END without decimals, no exposure card, DATE at readout",
     [("DATE", iso(WRITTEN, 0), ""), ("DATE-BEG", iso(START, 0), ""),
      ("DATE-END", iso(END, 0), "")])


def c_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


print("// Generated by make_astropy_date_cases.py with astropy %s: do not edit."
      % __import__("astropy").__version__)
print("// Each case: the date and time cards as astropy writes them, the start")
print("// of the exposure astropy reads from them (date, time to the")
print("// millisecond) and whether only DATE gave the date (\"date\") or the")
print("// date and time (\"start\"), when it is DATE's time that is given, and")
print("// the exposure in seconds.")
for name, header in CASES:
    start, caveat = reference(header)
    iso_text = start.isot
    print("{%s," % c_text(name))
    cards = [str(card).rstrip() for card in header.cards]
    print("  {" + ",\n   ".join(c_text(card) for card in cards) + "},")
    print("  %s, %s, %s, %r}," % (c_text(iso_text[:10]), c_text(iso_text[11:23]), c_text(caveat),
                                  exposure(header, start)))
