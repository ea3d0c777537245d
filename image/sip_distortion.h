// SIP distortion, as plate solvers write it beside a tangent projection
// (CTYPE RA---TAN-SIP): the pixel offsets (u, v) from the reference pixel
// are corrected to (u + A(u, v), v + B(u, v)) before the CD matrix takes
// them onto the sky. A and B are polynomials in u^p v^q with p + q up to
// their order (A_ORDER, B_ORDER; the terms A_p_q, B_p_q). The header may
// also give the way back (AP_p_q, BP_p_q), a fit of its own that is only
// close to the inverse: it starts the inversion, and Newton's method on the
// forward terms ends it, so that both directions are one model (astropy's
// all_world2pix inverts the forward terms the same way).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::image {

inline constexpr int kLargestSipOrder = 9;

struct SipOffset {
  double u = 0, v = 0;
};

class SipPolynomial {
 public:
  // No terms: the order -1.
  int order = -1;
  // term[p][q] multiplies u^p v^q; only p + q <= order counts.
  std::array<std::array<double, kLargestSipOrder + 1>, kLargestSipOrder + 1> term{};

  bool Present() const { return order >= 0; }
  bool AllZero() const;
  double Value(double u, double v) const;
  // The value and its two partial derivatives.
  void ValueAndSlopes(double u, double v, double& value, double& du, double& dv) const;
};

class SipDistortion {
 public:
  SipPolynomial a, b;    // forward: pixel offsets to corrected offsets
  SipPolynomial ap, bp;  // the header's inverse, when it gives it

  // Pixel offsets from the reference pixel to the corrected offsets.
  SipOffset Forward(double u, double v) const;
  // The pixel offsets whose corrected offsets are (U, V); nothing where the
  // polynomials give no single point (beyond where they fold back, far off
  // the frame they were fitted on).
  std::optional<SipOffset> Inverse(double U, double V) const;
};

// Which SIP card a keyword (without trailing blanks) names: the order of a
// polynomial ("A_ORDER") or one of its terms ("BP_1_2").
struct SipKeyword {
  enum Polynomial { A, B, AP, BP };
  Polynomial polynomial = A;
  bool order = false;
  int p = 0, q = 0;  // of a term (0 to 99)
};
std::optional<SipKeyword> ParseSipKeyword(std::string_view keyword);

// One SIP card as the header gave it.
struct SipCard {
  SipKeyword keyword;
  double value = 0;
};

// The distortion of a header's SIP cards. Nothing without A_ORDER and
// B_ORDER, or when every forward term is 0; nothing, with `refused` saying
// why, when the cards cannot be read as one (an order without the other,
// an order beyond kLargestSipOrder or not a whole number). The inverse is
// taken only with both its orders. Terms beyond their order are left out,
// as astropy leaves them.
std::optional<SipDistortion> SipDistortionFromCards(const std::vector<SipCard>& cards,
                                                    std::string& refused);

}  // namespace velmora::image
