// The fields of a line's text that its turns read, as numbers, with the
// tests a turn makes on the text. They are read once for each text the line
// holds: a turn that writes the line's record takes the numbers it wrote, so
// that the next turn reads no column of it again.
#pragma once

#include <optional>
#include <string>

namespace velmora::spotwell {

struct LineFields {
  // Columns 71-147 blank, or a reject text in columns 15-20: no turn.
  bool measured_no_more = true;
  // Columns 53-123 all hold numbers (a moved mark or asterisks do not).
  bool readable = false;
  bool star = false;        // a catalogue star line (IsStarLine)
  bool unmeasured = false;  // no flux measured yet (IsUnmeasured)
  float x = 0, y = 0, length = 0, width = 0, angle = 0, peak = 0, sky = 0, r = 0;
  float sigma_x = 0, sigma_y = 0;  // 0 where the columns hold no number
};

// Reads them from a line's text (147 columns).
LineFields ReadLineFields(const std::string& text);

// Writes value into columns first..last of text as the records hold it
// (FormatReal), and answers the number a read of those columns gives:
// nothing for the asterisks of a value too wide.
std::optional<float> PutField(std::string& text, int first, int last, double value, int decimals);

}  // namespace velmora::spotwell
