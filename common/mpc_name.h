// Object names as an MPC report carries them. A name becomes the designation
// columns 1-12 of the object's report lines, and the Minor Planet Center
// takes there only what its designations are written with: the letters A-Z
// and a-z and the digits (numbers, packed provisional designations and the
// observer's temporary designations, which are letters and digits only),
// the blank (the columns a designation leaves free, as the five in front of
// the packed provisional designation of an unnumbered object), '~' (packed
// numbers from 620000 on) and '_' (the extended packed provisional
// designations). Anything else (a control character, a byte of Latin-1 or
// UTF-8, other punctuation) the MPC does not accept, so every reader on the
// way from the object editor to a report refuses such a name before a
// report is written.
//
// The name goes into those columns as it stands, from column 1: blanks in
// front of it keep their columns (five blanks and a packed provisional
// designation fill columns 6-12), and the columns after it stay blank. A
// name that runs past column 12 would be cut there, and two names that
// differ only after it would become one object, so such a name is refused
// too; blanks at its end are no part of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::common {

// The designation columns 1-12 of an MPC observation line.
inline constexpr std::size_t kMpcDesignationColumns = 12;

bool IsMpcNameCharacter(char c);

// Why the name cannot reach a report, naming it and its first character
// that is not taken, or saying that it is only blanks or that it runs past
// the designation columns; nothing when a report carries it whole. `what`
// says what the name is ("The object name").
std::optional<std::string> MpcNameRefusal(std::string_view name,
                                          std::string_view what = "The object name");

}  // namespace velmora::common
