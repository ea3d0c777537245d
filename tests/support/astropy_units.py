#!/usr/bin/python3
"""Prints what astropy reads of a FITS file: one line per unit, with its
kind, name, shape, the first value of its data (scaled as astropy scales it)
and a digest of all of it. astropy's own check of the file comes first: any
fault it finds ends the script with a failing status."""
import hashlib
import sys

import numpy
from astropy.io import fits

with fits.open(sys.argv[1]) as units:
    units.verify("exception")
    for number, unit in enumerate(units):
        data = unit.data
        if data is None:
            print(number, type(unit).__name__, unit.name, "no data")
            continue
        values = numpy.asarray(data)
        first = values.flat[0] if values.size else "-"
        digest = hashlib.sha256(values.tobytes()).hexdigest()[:16]
        print(number, type(unit).__name__, unit.name, values.shape, values.dtype, first, digest)
