// Frames solved the ways plate solvers write it (reference pixel on and far
// off the centre, fields up to 6 degrees, declinations 0 to 85, every form
// of the matrix, D exponents, quoted numbers, pointing cards after the
// world coordinates, SIP distortion of orders 2 to 5 with and without the
// solver's inverse terms) and the sky astropy gives points all over them. The
// table is generated once by make_astropy_sky_cases.py; the tests need no
// astropy.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/image/fits_fixture.h"

namespace velmora::testing {

struct AstropySkyCase {
  const char* name;
  int width, height;
  double scale;  // arcseconds per pixel
  std::vector<std::string> cards;
  // Column and row (0-based), right ascension and declination (degrees).
  std::vector<std::array<double, 4>> points;
};

inline const std::vector<AstropySkyCase>& AstropySkyCases() {
  static const std::vector<AstropySkyCase> cases = {
#include "tests/image/astropy_sky_cases.inc"
  };
  return cases;
}

// The case's frame as a file: 8-bit pixels, a date and an exposure (so the
// reader has nothing to warn of), and its cards.
inline std::string AstropySkyFrame(const AstropySkyCase& c) {
  std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                    NumberCard("EXPTIME", "60.0")};
  for (const std::string& card : c.cards) cards.push_back(RawCard(card));
  return ImageFile(8, c.width, c.height, cards,
                   std::string(static_cast<std::size_t>(c.width) * c.height, '\x40'));
}

}  // namespace velmora::testing
