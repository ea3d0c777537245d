#include "image/fits_wcs.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "image/fits_cards.h"
#include "image/sip_distortion.h"

namespace velmora::image {

PixelGridChange RowsReversed(int height) {
  PixelGridChange change;
  change.scale[1] = -1;
  change.offset[1] = height + 1;
  return change;
}

PixelGridChange ColumnsReversed(int width) {
  PixelGridChange change;
  change.scale[0] = -1;
  change.offset[0] = width + 1;
  return change;
}

PixelGridChange TurnedBy180(int width, int height) {
  PixelGridChange change;
  change.scale[0] = change.scale[1] = -1;
  change.offset[0] = width + 1;
  change.offset[1] = height + 1;
  return change;
}

PixelGridChange Shifted(double dx, double dy) {
  PixelGridChange change;
  change.offset[0] = dx;
  change.offset[1] = dy;
  return change;
}

// Binned pixel q (from 1) covers the pixels 2q - 1 and 2q, so its centre is
// the point 2q - 0.5 of the frame: p comes to p / 2 + 1 / 4.
PixelGridChange Binned2x2() {
  PixelGridChange change;
  change.scale[0] = change.scale[1] = 0.5;
  change.offset[0] = change.offset[1] = 0.25;
  return change;
}

namespace {

bool IsAlternate(char c) { return c >= 'A' && c <= 'Z'; }

// One world-coordinate keyword: its kind, its axes (0-based) and the letter
// of an alternate description (blank for the primary one).
struct WcsKeyword {
  enum Kind { None, ReferencePixel, Cd, Pc, Delta, SipA, SipB, SipInverseA, SipInverseB };
  Kind kind = None;
  int i = 0, j = 0;  // matrix row and column, or the axis
  int p = 0, q = 0;  // powers of a SIP term
  char alternate = ' ';
  bool oldSpelling = false;  // PC00i00j
};

// The axis digit at text[at], 1 or 2 only: the image's two axes.
std::optional<int> Axis(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != '1' && text[at] != '2')) return std::nullopt;
  return text[at] - '1';
}

// Whether text ends at `at`, or holds one alternate letter there and ends.
std::optional<char> AlternateAt(std::string_view text, std::size_t at) {
  if (at == text.size()) return ' ';
  if (at + 1 == text.size() && IsAlternate(text[at])) return text[at];
  return std::nullopt;
}

WcsKeyword ParseKeyword(std::string_view k) {
  WcsKeyword w;
  auto matrix = [&](WcsKeyword::Kind kind, std::size_t from) {
    auto i = Axis(k, from), j = Axis(k, from + 2);
    if (!i || !j || from + 1 >= k.size() || k[from + 1] != '_') return;
    if (auto alternate = AlternateAt(k, from + 3)) {
      w.kind = kind, w.i = *i, w.j = *j, w.alternate = *alternate;
    }
  };
  if (k.rfind("CRPIX", 0) == 0 || k.rfind("CDELT", 0) == 0) {
    auto axis = Axis(k, 5);
    auto alternate = AlternateAt(k, 6);
    if (axis && alternate) {
      w.kind = k[1] == 'R' ? WcsKeyword::ReferencePixel : WcsKeyword::Delta;
      w.i = w.j = *axis;
      w.alternate = *alternate;
    }
    return w;
  }
  if (k.size() == 8 && k.rfind("PC00", 0) == 0 && k.substr(5, 2) == "00") {
    auto i = Axis(k, 4), j = Axis(k, 7);
    if (i && j) w.kind = WcsKeyword::Pc, w.i = *i, w.j = *j, w.oldSpelling = true;
    return w;
  }
  if (k.rfind("CD", 0) == 0) {
    matrix(WcsKeyword::Cd, 2);
    return w;
  }
  if (k.rfind("PC", 0) == 0) {
    matrix(WcsKeyword::Pc, 2);
    return w;
  }
  // SIP terms: A_p_q, B_p_q, AP_p_q, BP_p_q.
  if (const std::optional<SipKeyword> sip = ParseSipKeyword(k); sip && !sip->order) {
    static constexpr WcsKeyword::Kind kKinds[] = {WcsKeyword::SipA, WcsKeyword::SipB,
                                                  WcsKeyword::SipInverseA, WcsKeyword::SipInverseB};
    w.kind = kKinds[sip->polynomial];
    w.p = sip->p;
    w.q = sip->q;
  }
  return w;
}

// The new value of one card for the change; pcForm tells whether the
// description the card belongs to has a PC matrix (its CDELT then carries
// only the size of the scale, the PC columns its sign).
double Changed(const WcsKeyword& w, double v, const PixelGridChange& c, bool pcForm) {
  const double s1 = c.scale[0], s2 = c.scale[1];
  const double size = std::fabs(s1);
  const double sign[2] = {s1 < 0 ? -1.0 : 1.0, s2 < 0 ? -1.0 : 1.0};
  // The pixel offsets u from the reference pixel become s * u, so the
  // matrix's column j is divided by s_j, and a SIP term of u^p v^q that
  // corrects u (or v) is multiplied by s1 (or s2) / (s1^p s2^q).
  const double sipPowers = std::pow(s1, -w.p) * std::pow(s2, -w.q);
  switch (w.kind) {
    case WcsKeyword::ReferencePixel:
      return c.scale[w.i] * v + c.offset[w.i];
    case WcsKeyword::Cd:
      return v / c.scale[w.j];
    case WcsKeyword::Pc:
      return v * sign[w.j];
    case WcsKeyword::Delta:
      return pcForm ? v / size : v / c.scale[w.i];
    case WcsKeyword::SipA:
    case WcsKeyword::SipInverseA:
      return v * s1 * sipPowers;
    case WcsKeyword::SipB:
    case WcsKeyword::SipInverseB:
      return v * s2 * sipPowers;
    case WcsKeyword::None:
      break;
  }
  return v;
}

std::string PcKeyword(int i, int j, char alternate, bool oldSpelling) {
  if (oldSpelling) return "PC00" + std::to_string(i + 1) + "00" + std::to_string(j + 1);
  std::string k = "PC" + std::to_string(i + 1) + "_" + std::to_string(j + 1);
  if (alternate != ' ') k += alternate;
  return k;
}

}  // namespace

std::string PlainWcsCard(const std::string& keyword, double value, const std::string& oldCard) {
  const std::string comment =
      oldCard.empty() ? std::string("world coordinates") : fits::CardComment(oldCard);
  return fits::RealCard(keyword, value, comment);
}

void ApplyPixelGridChange(std::string& header, const PixelGridChange& change,
                          const WcsCardMaker& makeCard) {
  struct Found {
    std::size_t at;
    WcsKeyword keyword;
    double value;
  };
  std::vector<Found> found;
  const std::size_t end = fits::FindEndCard(header);
  const std::size_t limit = end == std::string::npos ? header.size() : end;
  for (std::size_t at = 0; at + fits::kCardSize <= limit; at += fits::kCardSize) {
    const std::string_view card = std::string_view(header).substr(at, fits::kCardSize);
    const WcsKeyword keyword = ParseKeyword(fits::CardKeyword(card));
    if (keyword.kind == WcsKeyword::None) continue;
    if (auto value = fits::CardNumber(card)) found.push_back({at, keyword, *value});
  }

  // Which descriptions carry a PC matrix, and which of its entries.
  auto pcOf = [&](char alternate) {
    std::vector<const Found*> entries;
    for (const Found& f : found) {
      if (f.keyword.kind == WcsKeyword::Pc && f.keyword.alternate == alternate) {
        entries.push_back(&f);
      }
    }
    return entries;
  };

  std::vector<std::string> inserted;
  for (char alternate = '@'; alternate <= 'Z'; ++alternate) {
    const char a = alternate == '@' ? ' ' : alternate;
    const auto entries = pcOf(a);
    if (entries.empty()) continue;
    // A diagonal entry left to its default of 1 must be written once its
    // column changes sign.
    const bool oldSpelling = entries.front()->keyword.oldSpelling;
    for (int d = 0; d < 2; ++d) {
      bool present = false;
      for (const Found* f : entries) present |= f->keyword.i == d && f->keyword.j == d;
      if (!present && change.scale[d] < 0) {
        inserted.push_back(makeCard(PcKeyword(d, d, a, oldSpelling), -1.0, ""));
      }
    }
  }

  for (const Found& f : found) {
    const bool pcForm = !pcOf(f.keyword.alternate).empty();
    const double value = Changed(f.keyword, f.value, change, pcForm);
    if (value == f.value) continue;
    const std::string card(header, f.at, fits::kCardSize);
    header.replace(f.at, fits::kCardSize,
                   fits::MakeCard(makeCard(fits::CardKeyword(card), value, card)));
  }
  for (const std::string& card : inserted) fits::InsertCardBeforeEnd(header, card);
}

}  // namespace velmora::image
