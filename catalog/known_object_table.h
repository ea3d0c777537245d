// The known-object lookup of a service that answers with a text table:
// comment lines beginning with '#', then data lines whose columns 27-38
// hold the right ascension and 42-53 the declination of the object.
#pragma once

#include <string>

namespace velmora::catalog {

struct KnownObjectTable {
  int headerLines = 0;  // the '#' lines before the first data line
  std::string raText;   // the 12 characters at column 27 of the first data line
  std::string decText;  // the 12 characters at column 42
};

// Takes an answer apart. The number of header lines, or 0 after the
// message "OBJECT NOT FOUND" when fewer than 5 come before a data line (or
// no data line follows them).
int ParseKnownObjectTable(const std::string& answerText, KnownObjectTable& table);

// Fetches the address (reads of 1000 bytes while fewer than 15000 are held)
// and takes the answer apart. The number of header lines, or 0 after the
// fetch's or the parser's message.
int ReadKnownObjectTable(const std::string& address, KnownObjectTable& table);

}  // namespace velmora::catalog
