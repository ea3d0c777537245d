/*
 * Reads SIP cards into forward polynomials A and B and an optional inverse pair AP and BP, and
 * evaluates them with their partial derivatives. The forward map is inverted by Newton's method,
 * starting from the inverse polynomials when both exist. Building from cards reads the orders
 * first and refuses, with a message, forward orders that are missing or unreadable. It then fills
 * the terms up to each order, keeping the first card for each term.
 */
#include "image/sip_distortion.h"

#include <cmath>
#include <cstdio>

namespace velmora::image {
namespace {

// Newton steps of the inversion: near the frame it settles in three or
// four; far more means the point has no place.
constexpr int kInversionSteps = 50;

// Accepts one or two decimal digits only, so term indices run 0 to 99: "7" and "07" give 7, while
// "", "123" and "1a" give nothing.
std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Shows an order value in a refusal message with up to 15 significant digits, so 3 shows as 3 and
// 2.5 as 2.5.
std::string Shown(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

bool SipPolynomial::AllZero() const {
  for (int p = 0; p <= order; ++p) {
    for (int q = 0; p + q <= order; ++q) {
      if (term[p][q] != 0) return false;
    }
  }
  return true;
}

double SipPolynomial::Value(double u, double v) const {
  double value = 0, du = 0, dv = 0;
  ValueAndSlopes(u, v, value, du, dv);
  return value;
}

void SipPolynomial::ValueAndSlopes(double u, double v, double& value, double& du,
                                   double& dv) const {
  value = du = dv = 0;
  if (order < 0) return;
  // The tables hold powers 0 to kLargestSipOrder; SipDistortionFromCards sets orders only in that
  // range.
  double uPower[kLargestSipOrder + 1], vPower[kLargestSipOrder + 1];
  uPower[0] = vPower[0] = 1;
  for (int k = 1; k <= order; ++k) {
    uPower[k] = uPower[k - 1] * u;
    vPower[k] = vPower[k - 1] * v;
  }
  for (int p = 0; p <= order; ++p) {
    for (int q = 0; p + q <= order; ++q) {
      const double c = term[p][q];
      if (c == 0) continue;
      value += c * uPower[p] * vPower[q];
      // The derivative of c u^p v^q by u is c p u^(p-1) v^q. For example, term[2][1] = 3 at (1, 2)
      // adds 6 to value, 12 to du and 3 to dv.
      if (p > 0) du += c * p * uPower[p - 1] * vPower[q];
      if (q > 0) dv += c * q * uPower[p] * vPower[q - 1];
    }
  }
}

SipOffset SipDistortion::Forward(double u, double v) const {
  return {u + a.Value(u, v), v + b.Value(u, v)};
}

std::optional<SipOffset> SipDistortion::Inverse(double U, double V) const {
  double u = U, v = V;
  // Without both inverse polynomials, Newton's method starts from (U, V) itself, which lies near
  // the answer when the distortion is small.
  if (ap.Present() && bp.Present()) {
    u = U + ap.Value(U, V);
    v = V + bp.Value(U, V);
  }
  for (int step = 0; step < kInversionSteps; ++step) {
    double fa, faU, faV, fb, fbU, fbV;
    a.ValueAndSlopes(u, v, fa, faU, faV);
    b.ValueAndSlopes(u, v, fb, fbU, fbV);
    // These are the forward map's residual at the current guess and its Jacobian; the step solves
    // J (du, dv) = (ru, rv) by Cramer's rule.
    const double ru = u + fa - U, rv = v + fb - V;
    const double j00 = 1 + faU, j01 = faV, j10 = fbU, j11 = 1 + fbV;
    const double determinant = j00 * j11 - j01 * j10;
    // Where the corrected offsets turn over, the polynomials have folded
    // back: no point of the frame lies there.
    if (!(determinant > 0) || !std::isfinite(determinant)) return std::nullopt;
    const double du = (j11 * ru - j01 * rv) / determinant;
    const double dv = (j00 * rv - j10 * ru) / determinant;
    u -= du;
    v -= dv;
    if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
    // Stops once the step falls below 1e-10 relative to the offsets' size; near u, v of 1000 that
    // is about 2e-7 pixels.
    if (std::fabs(du) + std::fabs(dv) <= 1e-10 * (1 + std::fabs(u) + std::fabs(v))) {
      return SipOffset{u, v};
    }
  }
  return std::nullopt;
}

std::optional<SipKeyword> ParseSipKeyword(std::string_view keyword) {
  for (auto [prefix, polynomial] :
       {std::pair{"AP_", SipKeyword::AP}, std::pair{"BP_", SipKeyword::BP},
        std::pair{"A_", SipKeyword::A}, std::pair{"B_", SipKeyword::B}}) {
    const std::string_view pre(prefix);
    if (keyword.rfind(pre, 0) != 0) continue;
    const std::string_view rest = keyword.substr(pre.size());
    SipKeyword sip;
    sip.polynomial = polynomial;
    // "A_ORDER" names the order card. Otherwise the rest must be p_q: "A_2_1" gives p 2 and q 1,
    // while "A_2" or "A_x_1" give nothing.
    if (rest == "ORDER") {
      sip.order = true;
      return sip;
    }
    const std::size_t underscore = rest.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const std::optional<int> p = SmallNumber(rest.substr(0, underscore));
    const std::optional<int> q = SmallNumber(rest.substr(underscore + 1));
    if (!p || !q) return std::nullopt;
    sip.p = *p;
    sip.q = *q;
    return sip;
  }
  return std::nullopt;
}

std::optional<SipDistortion> SipDistortionFromCards(const std::vector<SipCard>& cards,
                                                    std::string& refused) {
  refused.clear();
  static const char* const kNames[] = {"A", "B", "AP", "BP"};
  // The orders, the first card of each winning.
  std::optional<double> orders[4];
  for (const SipCard& card : cards) {
    if (card.keyword.order && !orders[card.keyword.polynomial]) {
      orders[card.keyword.polynomial] = card.value;
    }
  }
  auto orderCard = [&](int k) { return std::string(kNames[k]) + "_ORDER = " + Shown(*orders[k]); };
  auto usable = [&](int k) {
    const double n = *orders[k];
    return n == std::floor(n) && n >= 0 && n <= kLargestSipOrder;
  };
  // With neither forward order there is no SIP model, and refused stays empty, unlike in the
  // refusals below.
  if (!orders[SipKeyword::A] && !orders[SipKeyword::B]) return std::nullopt;
  for (int k : {SipKeyword::A, SipKeyword::B}) {
    const int other = k == SipKeyword::A ? SipKeyword::B : SipKeyword::A;
    if (orders[k] && !orders[other]) {
      refused =
          orderCard(k) + " without " + kNames[other] + "_ORDER: the SIP distortion is incomplete";
      return std::nullopt;
    }
  }
  for (int k : {SipKeyword::A, SipKeyword::B}) {
    if (!usable(k)) {
      refused =
          orderCard(k) + ": only SIP orders 0 to " + std::to_string(kLargestSipOrder) + " are read";
      return std::nullopt;
    }
  }
  // An inverse order that is missing or unusable drops the inverse without a message; the forward
  // model still stands.
  const bool inverse = orders[SipKeyword::AP] && orders[SipKeyword::BP] && usable(SipKeyword::AP) &&
                       usable(SipKeyword::BP);

  SipDistortion sip;
  SipPolynomial* polynomials[4] = {&sip.a, &sip.b, &sip.ap, &sip.bp};
  bool set[4][kLargestSipOrder + 1][kLargestSipOrder + 1] = {};
  for (int k = 0; k < 4; ++k) {
    // Without the inverse, AP and BP keep order -1, so the order test below skips every one of
    // their term cards.
    if (k < 2 || inverse) polynomials[k]->order = static_cast<int>(*orders[k]);
  }
  for (const SipCard& card : cards) {
    const SipKeyword& key = card.keyword;
    SipPolynomial& polynomial = *polynomials[key.polynomial];
    if (key.order || key.p + key.q > polynomial.order) continue;
    if (set[key.polynomial][key.p][key.q]) continue;
    set[key.polynomial][key.p][key.q] = true;
    polynomial.term[key.p][key.q] = card.value;
  }
  // If A and B hold only zero terms, they move nothing; no model is returned and refused stays
  // empty.
  if (sip.a.AllZero() && sip.b.AllZero()) return std::nullopt;
  return sip;
}

}  // namespace velmora::image
