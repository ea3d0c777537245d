// What one line's turn in a measurement pass leaves for the run's shared
// outputs. A turn changes only its own line; the rest of what it would
// write (its progress lines, warnings and diagnostics, its share of the
// kept count, the low pixels it flags) waits here until the turn is taken
// in line order, so that turns can run at the same time and the outputs
// stay those of one turn after another.
#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::spotwell {

struct TurnRecord {
  // The line passed the field tests and counts in Kept.
  bool kept = false;
  // Standard output of the turn. Its progress lines show Kept, which is
  // known only when the turn is taken: kept_fields are the offsets of their
  // 5-column Kept fields, filled in then.
  std::string out;
  std::vector<std::size_t> kept_fields;
  // Indices into the bad pixel flags of the aperture's low pixels.
  std::vector<std::size_t> low_pixels;

  // Standard error of the turn (the verbose diagnostics and the warnings of
  // a line it rejects), made on first use.
  std::ostream& Diagnostics() {
    if (!diagnostics) diagnostics = std::make_unique<std::ostringstream>();
    return *diagnostics;
  }
  std::unique_ptr<std::ostringstream> diagnostics;

  // Empties the record for another turn; its text and lists keep their room.
  void Clear() {
    kept = false;
    out.clear();
    kept_fields.clear();
    low_pixels.clear();
    diagnostics.reset();
  }
};

}  // namespace velmora::spotwell
