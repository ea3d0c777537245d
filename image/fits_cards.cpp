/*
 * Reads and writes the 80-byte cards of a FITS header held in a string. Lookups step from one card
 * boundary to the next and stop at END. Reading a value splits a card at "= " into quoted or
 * unquoted text and then applies a strict number grammar. The builders pad each card to 80 bytes
 * and right-align the value. MakeRoomAfterEnd, InsertCardBeforeEnd and PutCard edit the header in
 * place, keeping it in whole blocks with END followed by at least one spare card.
 */
#include "image/fits_cards.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora::image::fits {

bool CardStartsWith(std::string_view header, std::size_t at, std::string_view prefix) {
  return at + prefix.size() <= header.size() && header.substr(at, prefix.size()) == prefix;
}

std::size_t FindEndCard(std::string_view header) {
  // Only the 8 keyword bytes need to lie inside the header, so END is found even on a last card
  // shorter than 80 bytes.
  for (std::size_t at = 0; at + 8 <= header.size(); at += kCardSize) {
    if (CardStartsWith(header, at, "END     ")) return at;
  }
  return std::string_view::npos;
}

std::size_t FindCard(std::string_view header, std::string_view prefix, bool skipFirst) {
  const std::size_t end = FindEndCard(header);
  // Cards after END (block padding) are never matched; a header without END is searched to its
  // end.
  const std::size_t limit = end == std::string_view::npos ? header.size() : end;
  for (std::size_t at = skipFirst ? kCardSize : 0; at < limit; at += kCardSize) {
    if (CardStartsWith(header, at, prefix)) return at;
  }
  return std::string_view::npos;
}

std::size_t FindKeyword(std::string_view header, std::string_view keyword) {
  // A longer keyword is cut and a shorter one padded, so "NAXIS" looks for "NAXIS   " and never
  // matches "NAXIS1".
  std::string padded(keyword.substr(0, 8));
  padded.resize(8, ' ');
  return FindCard(header, padded);
}

std::string MakeCard(std::string_view text) {
  std::string card(text.substr(0, kCardSize));
  card.resize(kCardSize, ' ');
  return card;
}

std::string CardKeyword(std::string_view card) {
  std::string keyword(card.substr(0, 8));
  while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return keyword;
}

std::string CardComment(std::string_view card) {
  std::size_t from = 10;
  // Only a string starting exactly at byte 10 is skipped; a doubled quote is an escaped quote,
  // stepped over as a pair.
  if (card.size() > 10 && card[10] == '\'') {
    std::size_t close = 11;
    while (close < card.size()) {
      if (card[close] == '\'') {
        if (close + 1 < card.size() && card[close + 1] == '\'') {
          close += 2;
          continue;
        }
        break;
      }
      ++close;
    }
    // For an unclosed string, close reaches the card's size and from lies past the end; the min
    // below keeps find within range.
    from = close + 1;
  } else {
    // An unquoted value may itself start after blanks: skip to its end.
    while (from < card.size() && card[from] == ' ') ++from;
  }
  std::size_t slash = card.find('/', std::min(from, card.size()));
  return slash == std::string_view::npos ? "" : std::string(card.substr(slash));
}

namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<double> ParseRealValue(std::string_view text) {
  std::string_view t = Trimmed(text);
  // A copy is used so that a D exponent can be rewritten as E, which strtod reads.
  std::string digits(t);
  std::size_t at = 0;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
  const std::size_t mantissa = at;
  while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
  // One digit before or after the point is enough: "5." and ".5" pass, while "." and "+" are
  // refused.
  bool anyDigit = at > mantissa;
  if (at < t.size() && t[at] == '.') {
    const std::size_t fraction = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    anyDigit = anyDigit || at > fraction;
  }
  if (!anyDigit) return std::nullopt;
  // Only an exponent may follow the number, and it needs at least one digit, so "1E" and "1.5x"
  // are refused.
  if (at < t.size()) {
    const char e = t[at];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return std::nullopt;
    // "1.5D3" becomes "1.5E3" and reads as 1500.
    digits[at] = 'E';
    ++at;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    if (!AllDigits(t.substr(at))) return std::nullopt;
  }
  const char* begin = digits.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // strtod must read the whole copy; an overflowing "1E999" gives infinity and is refused.
  if (end != begin + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> ParseIntegerValue(std::string_view text) {
  std::string_view t = Trimmed(text);
  std::size_t at = 0;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
  // AllDigits refuses empty text, so a lone sign or an empty value ends here and t[0] below is
  // never read on empty text.
  if (!AllDigits(t.substr(at))) return std::nullopt;
  long long value = 0;
  // from_chars takes a leading '-' but not '+', so a plus sign is skipped here.
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(begin, t.data() + t.size(), value);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

CardValueText CardValueOf(std::string_view card) {
  CardValueText value;
  // The value indicator must stand at bytes 8-9; otherwise present stays false and the text stays
  // empty.
  if (card.size() <= 10 || card.substr(8, 2) != "= ") return value;
  value.present = true;
  std::string_view rest = card.substr(10);
  const std::size_t first = rest.find_first_not_of(' ');
  // Here the opening quote may come after blanks; an unclosed string takes the rest of the card.
  if (first != std::string_view::npos && rest[first] == '\'') {
    value.quoted = true;
    for (std::size_t i = first + 1; i < rest.size(); ++i) {
      if (rest[i] == '\'') {
        if (i + 1 < rest.size() && rest[i + 1] == '\'') {
          value.text += '\'';
          ++i;
          continue;
        }
        break;
      }
      value.text += rest[i];
    }
  } else {
    // An unquoted value runs to the first '/'; without one, substr with npos takes the whole rest.
    const std::size_t slash = rest.find('/');
    value.text = std::string(rest.substr(0, slash));
  }
  // Blanks inside the quotes are trimmed too, so 'AB      ' gives "AB".
  value.text = std::string(Trimmed(value.text));
  return value;
}

std::optional<double> CardNumber(std::string_view card) {
  const CardValueText value = CardValueOf(card);
  if (!value.present) return std::nullopt;
  // Quoted text is parsed the same way, so '12.5' gives 12.5.
  return ParseRealValue(value.text);
}

std::string RealValueText(double value) {
  char buffer[64];
  // to_chars gives the shortest round-trip text: 2.0 gives "2" and then "2.0", while 1e20 gives
  // "1e+20" and then "1.0E+20", with ".0" put before the exponent.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  std::size_t exponent = text.find('e');
  if (exponent != std::string::npos) text[exponent] = 'E';
  if (text.find('.') == std::string::npos) {
    text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
  }
  return text;
}

namespace {

std::string ValueCard(std::string_view keyword, std::string value, std::string_view comment) {
  std::string card(keyword.substr(0, 8));
  card.resize(8, ' ');
  card += "= ";
  // Eight keyword bytes, "= " and 20 value bytes end the value at column 30; a longer value simply
  // runs on.
  if (value.size() < 20) value.insert(0, 20 - value.size(), ' ');
  card += value;
  if (!comment.empty()) {
    card += " ";
    // A comment that starts with '/' is kept as given, otherwise "/ " is put before it; MakeCard
    // cuts anything past 80 bytes.
    card += comment.front() == '/' ? std::string(comment) : "/ " + std::string(comment);
  }
  return MakeCard(card);
}

}  // namespace

std::string RealCard(std::string_view keyword, double value, std::string_view comment) {
  return ValueCard(keyword, RealValueText(value), comment);
}

std::string StringCard(std::string_view keyword, std::string_view value, std::string_view comment) {
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    // A quote in the value is doubled, as CardValueOf expects when reading it back.
    if (c == '\'') quoted += '\'';
  }
  // A FITS string is at least 8 characters between its quotes.
  if (quoted.size() < 9) quoted.resize(9, ' ');
  quoted += '\'';
  std::string card(keyword.substr(0, 8));
  card.resize(8, ' ');
  card += "= " + quoted;
  if (!comment.empty()) {
    card += " ";
    card += comment.front() == '/' ? std::string(comment) : "/ " + std::string(comment);
  }
  return MakeCard(card);
}

std::size_t MakeRoomAfterEnd(std::string& header) {
  // Rounds up to whole blocks, with at least one card, so an empty header becomes one block of
  // blanks.
  header.resize(RoundUpToBlock(std::max<std::size_t>(header.size(), kCardSize)), ' ');
  std::size_t end = FindEndCard(header);
  if (end == std::string::npos) {
    // END goes on the first empty card, or on a new block.
    for (std::size_t at = 0; at < header.size(); at += kCardSize) {
      const std::string_view card = std::string_view(header).substr(at, kCardSize);
      // A card of all blanks, or of all NULs from zero-padded blocks, counts as empty.
      if (card.find_first_not_of(' ') == std::string_view::npos ||
          card.find_first_not_of('\0') == std::string_view::npos) {
        end = at;
        break;
      }
    }
    if (end == std::string::npos) {
      // With no empty card, END opens a new block of blanks.
      end = header.size();
      header.append(kBlockSize, ' ');
    }
    header.replace(end, kCardSize, MakeCard("END"));
  }
  // Keeps a spare card after END: END at 2800 in a 2880-byte header gives 2880 >= 2880, so a block
  // is appended.
  if (end + kCardSize >= header.size()) header.append(kBlockSize, ' ');
  return end;
}

void InsertCardBeforeEnd(std::string& header, const std::string& card) {
  const std::size_t end = MakeRoomAfterEnd(header);
  // The new card overwrites END, and END is rewritten on the spare card guaranteed after it.
  header.replace(end, kCardSize, MakeCard(card));
  header.replace(end + kCardSize, kCardSize, MakeCard("END"));
}

void PutCard(std::string& header, std::size_t at, const std::string& card) {
  if (at == std::string::npos) {
    InsertCardBeforeEnd(header, card);
  } else {
    header.replace(at, kCardSize, MakeCard(card));
  }
}

bool IsStructuralKeyword(std::string_view key) {
  // Keys are compared in their 8-byte padded form; the NAXIS prefix covers both NAXIS and every
  // NAXISn.
  return key == "SIMPLE  " || key == "BITPIX  " || key == "EXTEND  " || key == "END     " ||
         key == "XTENSION" || key == "PCOUNT  " || key == "GCOUNT  " || key.rfind("NAXIS", 0) == 0;
}

bool IsDataValueKeyword(std::string_view key) {
  return key == "BSCALE  " || key == "BZERO   " || key == "BLANK   " || key == "BUNIT   " ||
         key == "DATAMIN " || key == "DATAMAX ";
}

bool IsRepeatableKeyword(std::string_view key) {
  return key == "COMMENT " || key == "HISTORY " || key == "        ";
}

bool HasCalibrationMark(std::string_view card, char letter) {
  const std::size_t at = letter == 'D' ? 75 : 78;
  return card.size() >= at + 2 && card[at] == '+' && card[at + 1] == letter;
}

void PutCalibrationMark(char* card, char letter) {
  // The value of the SIMPLE card is the logical in column 30; a comment
  // begins at a '/' after it. Without one, the mark would be read as part
  // of the value, which no FITS reader accepts.
  char* commentEnd = card + 75;
  // The card must hold at least 80 bytes. When no '/' stands between byte 30 and the mark columns
  // and bytes 30-31 are blank, byte 31 becomes the separator.
  if (std::find(card + 30, commentEnd, '/') == commentEnd) {
    if (card[30] == ' ' && card[31] == ' ') card[31] = '/';
  }
  const std::size_t at = letter == 'D' ? 75 : 78;
  card[at] = '+';
  card[at + 1] = letter;
}

}  // namespace velmora::image::fits
