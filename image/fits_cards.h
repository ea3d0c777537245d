// Card-level helpers shared by the FITS reader and writers. A header is a
// run of 80-byte cards; keywords are the first 8 bytes, blank-padded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::image::fits {

inline constexpr std::size_t kCardSize = 80;
inline constexpr std::size_t kBlockSize = 2880;

// True when the card at byte offset `at` of header begins with `prefix`.
bool CardStartsWith(std::string_view header, std::size_t at, std::string_view prefix);

// Byte offset of the first card (on a card boundary, before END) whose text
// begins with `prefix`; npos when none. With `skipFirst` the first card is
// not looked at (a card "found after the first character").
std::size_t FindCard(std::string_view header, std::string_view prefix, bool skipFirst = false);

// Byte offset of the card (before END) whose keyword is exactly `keyword`
// (blank-padded to 8 characters); npos when none.
std::size_t FindKeyword(std::string_view header, std::string_view keyword);

// Byte offset of the END card; npos when the header has none.
std::size_t FindEndCard(std::string_view header);

// text padded with blanks (or cut) to exactly 80 bytes.
std::string MakeCard(std::string_view text);

// The keyword of a card: its first 8 bytes without the trailing blanks.
std::string CardKeyword(std::string_view card);

// Keywords (8 characters, blank-padded) of the cards that give a unit its
// form (SIMPLE, XTENSION, BITPIX, NAXIS and NAXISn, PCOUNT, GCOUNT, EXTEND,
// END), and of the cards a header may hold any number of times (COMMENT,
// HISTORY, blank), which are told apart by their text.
bool IsStructuralKeyword(std::string_view key);
bool IsRepeatableKeyword(std::string_view key);
// Keywords that describe the values of their own unit's data (BSCALE,
// BZERO, BLANK, BUNIT, DATAMIN, DATAMAX): those of a primary unit with data
// are never an image extension's.
bool IsDataValueKeyword(std::string_view key);

// The comment of a card, from its '/' on; empty when it has none. A slash
// inside a quoted value is not a comment.
std::string CardComment(std::string_view card);

// A number as FITS writes it in a card's value: an optional sign, digits
// with an optional decimal point and an optional exponent after E or D (the
// letter of double precision; lower case taken as well), blanks around it.
// Nothing for any other text, and nothing for a value no double holds.
std::optional<double> ParseRealValue(std::string_view text);
// A whole number: an optional sign and digits, blanks around them.
std::optional<long long> ParseIntegerValue(std::string_view text);

// The value of a card after "= " as written, without the blanks around it:
// the text between the quotes of a string (a doubled quote read as one), or
// the text before the comment. `present` is false for a card without "= ".
struct CardValueText {
  std::string text;
  bool quoted = false;
  bool present = false;
};
CardValueText CardValueOf(std::string_view card);

// The number a card holds after "= ", also when it is written as a quoted
// string; nothing when its value is no finite number.
std::optional<double> CardNumber(std::string_view card);

// The shortest text that reads back as exactly `value`, in the FITS form
// of a real number (a decimal point, an upper-case exponent).
std::string RealValueText(double value);

// "KEYWORD = value / comment": the value right-aligned to column 30 when it
// fits there, else written on from column 11; the comment cut to the card.
std::string RealCard(std::string_view keyword, double value, std::string_view comment);
// The same with a string value in quotes.
std::string StringCard(std::string_view keyword, std::string_view value, std::string_view comment);

// Makes sure the header has an END card with room for one more card after
// it, growing it by a block when END is its last card (or adding END when
// it has none); the header is kept in whole 2880-byte blocks. Answers the
// offset of END.
std::size_t MakeRoomAfterEnd(std::string& header);

// Puts `card` where END stands and moves END one card on.
void InsertCardBeforeEnd(std::string& header, const std::string& card);

// Replaces the card at `at`, or inserts `card` before END when at is npos.
void PutCard(std::string& header, std::size_t at, const std::string& card);

// The calibration marks of a file's first card: "+D" (bytes 75-76) says it
// was dark-corrected, "+F" (bytes 78-79) flat-corrected; `letter` is 'D' or
// 'F'. The marks stand in the card's comment: a card without one gets the
// separator '/' after its value, so the card stays a valid FITS card.
bool HasCalibrationMark(std::string_view card, char letter);
void PutCalibrationMark(char* card, char letter);

// Rounds a byte count up to whole 2880-byte blocks.
inline std::size_t RoundUpToBlock(std::size_t bytes) {
  return (bytes + kBlockSize - 1) / kBlockSize * kBlockSize;
}

}  // namespace velmora::image::fits
