// An independent reading of a FITS header's celestial world coordinates for
// tests: the gnomonic (TAN) projection with a CD matrix, a PC matrix with
// CDELT, or CDELT with CROTA2 (in the precedence of the FITS standard), and
// SIP distortion terms. Written from the WCS papers, not from the system's
// reader, so that the two can be held against each other; its own numbers
// are held against astropy's in the tests.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// The number of the card `keyword` (exact, blank-padded), nothing when the
// header has no such card. Only cards before END count.
inline std::optional<double> HeaderNumber(const std::string& header, const std::string& keyword) {
  std::string key = (keyword + "        ").substr(0, 8);
  for (std::size_t at = 0; at + 80 <= header.size(); at += 80) {
    if (header.compare(at, 8, "END     ") == 0) break;
    if (header.compare(at, 8, key) == 0 && header.compare(at + 8, 2, "= ") == 0) {
      std::string value = header.substr(at + 10, 70);
      const std::size_t slash = value.find('/');
      if (slash != std::string::npos) value.resize(slash);
      for (char& c : value) {
        if (c == '\'') c = ' ';
      }
      return std::strtod(value.c_str(), nullptr);
    }
  }
  return std::nullopt;
}

struct WcsEvaluator {
  double crpix[2] = {0, 0}, crval[2] = {0, 0};
  double cd[4] = {0, 0, 0, 0};
  // SIP: a[p][q], b[p][q] for u^p v^q, orders up to 9.
  double a[10][10] = {}, b[10][10] = {};
  bool sip = false;

  // Sky (degrees) of the FITS pixel coordinates (p1, p2), the first pixel's
  // centre at 1.
  void Sky(double p1, double p2, double& ra, double& dec) const {
    double u = p1 - crpix[0], v = p2 - crpix[1];
    if (sip) {
      double f = 0, g = 0;
      for (int p = 0; p < 10; ++p) {
        for (int q = 0; p + q < 10; ++q) {
          const double term = std::pow(u, p) * std::pow(v, q);
          f += a[p][q] * term;
          g += b[p][q] * term;
        }
      }
      u += f;
      v += g;
    }
    const double r = M_PI / 180;
    const double x = (cd[0] * u + cd[1] * v) * r;
    const double y = (cd[2] * u + cd[3] * v) * r;
    const double a0 = crval[0] * r, d0 = crval[1] * r;
    const double d = std::cos(d0) - y * std::sin(d0);
    ra = std::remainder((a0 + std::atan2(x, d)) / r, 360.0);
    if (ra < 0) ra += 360;
    dec = std::atan2(std::sin(d0) + y * std::cos(d0), std::hypot(x, d)) / r;
  }
};

// The evaluator of a header's primary description (or of its alternate
// one with the letter `alternate`).
inline WcsEvaluator ReadWcsEvaluator(const std::string& header, const std::string& alternate = "") {
  auto value = [&](const std::string& keyword, double fallback) {
    return HeaderNumber(header, keyword + alternate).value_or(fallback);
  };
  WcsEvaluator w;
  for (int i = 0; i < 2; ++i) {
    w.crpix[i] = value("CRPIX" + std::to_string(i + 1), 0);
    w.crval[i] = value("CRVAL" + std::to_string(i + 1), 0);
  }
  auto has = [&](const std::string& keyword) {
    return HeaderNumber(header, keyword + alternate).has_value();
  };
  const bool cdForm = has("CD1_1") || has("CD1_2") || has("CD2_1") || has("CD2_2");
  const bool oldPc =
      alternate.empty() && (HeaderNumber(header, "PC001001") || HeaderNumber(header, "PC001002") ||
                            HeaderNumber(header, "PC002001") || HeaderNumber(header, "PC002002"));
  const bool pcForm = oldPc || has("PC1_1") || has("PC1_2") || has("PC2_1") || has("PC2_2");
  const double c1 = value("CDELT1", 1), c2 = value("CDELT2", 1);
  if (cdForm) {
    w.cd[0] = value("CD1_1", 0), w.cd[1] = value("CD1_2", 0);
    w.cd[2] = value("CD2_1", 0), w.cd[3] = value("CD2_2", 0);
  } else if (pcForm) {
    auto pc = [&](int i, int j) {
      const std::string modern = "PC" + std::to_string(i) + "_" + std::to_string(j);
      const std::string old = "PC00" + std::to_string(i) + "00" + std::to_string(j);
      const double unit = i == j ? 1.0 : 0.0;
      return oldPc ? HeaderNumber(header, old).value_or(unit) : value(modern, unit);
    };
    w.cd[0] = c1 * pc(1, 1), w.cd[1] = c1 * pc(1, 2);
    w.cd[2] = c2 * pc(2, 1), w.cd[3] = c2 * pc(2, 2);
  } else {
    const double rho = value("CROTA2", 0) * M_PI / 180;
    w.cd[0] = c1 * std::cos(rho), w.cd[1] = -c2 * std::sin(rho);
    w.cd[2] = c1 * std::sin(rho), w.cd[3] = c2 * std::cos(rho);
  }
  if (alternate.empty()) {
    for (int p = 0; p < 10; ++p) {
      for (int q = 0; p + q < 10; ++q) {
        const std::string pq = std::to_string(p) + "_" + std::to_string(q);
        if (auto v = HeaderNumber(header, "A_" + pq)) w.a[p][q] = *v, w.sip = true;
        if (auto v = HeaderNumber(header, "B_" + pq)) w.b[p][q] = *v, w.sip = true;
      }
    }
  }
  return w;
}

// The distance of two sky positions in arcseconds.
inline double ArcsecondsBetween(double ra0, double dec0, double ra1, double dec1) {
  const double r = M_PI / 180;
  const double c = std::sin(dec0 * r) * std::sin(dec1 * r) +
                   std::cos(dec0 * r) * std::cos(dec1 * r) * std::cos((ra1 - ra0) * r);
  const double dra = std::remainder(ra1 - ra0, 360.0) * std::cos(dec0 * r);
  // Near each other the small-angle form keeps its precision.
  if (c > 0.999999) return std::hypot(dra, dec1 - dec0) * 3600;
  return std::acos(std::min(1.0, c)) / r * 3600;
}

}  // namespace velmora::testing
