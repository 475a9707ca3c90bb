"""NumPy's side of NumpyExchangeTests.cpp: numpy_exchange.py FOLDER TYPE

Checks that ours.npy in FOLDER holds the agreed array, and writes that array to theirs.npy and column_major.npy.
"""

import sys
from pathlib import Path

import numpy

folder = Path(sys.argv[1])
agreed = numpy.array([[-2, 0, 1], [300, 70_000, 16_000_000]]).astype(sys.argv[2])

numpy.testing.assert_array_equal(numpy.load(folder / "ours.npy"), agreed, strict=True)
numpy.save(folder / "theirs.npy", agreed)
numpy.save(folder / "column_major.npy", numpy.asfortranarray(agreed))
