// The text forms of the object list file and the trail profile files: one
// marked-object line, the whole-file parser, locale-free fixed-point numbers
// and the file-name stem an object name gives.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::image {

struct ObjectListRow {
  std::string name;
  double x = 0, y = 0, length = 0, width = 0, angle = 0;
};

// value with `precision` decimals, right-aligned in at least `width`
// columns, as printf's "%*.*f" in the C locale.
std::string FormatFixed(double value, int width, int precision);

// One line: the quoted name, then " %7.2f  %7.2f  %3.1f  %3.1f  %3.1f \r\n".
// The name is enclosed in single quotes, or in double quotes when it holds a
// single quote, so that it reads back whole; double quotes inside a name
// that also holds a single quote become single quotes, and line breaks
// inside a name become blanks.
std::string FormatObjectListLine(const std::string& name, double x, double y, double length,
                                 double width, double angle);

// The rows of an object list file: at most 100; a line of fewer than 3
// characters ends the list. Lines end at CR LF, a lone LF or a lone CR. A
// name opened by a quote runs to the next quote of the same kind (or the
// line's end), an unquoted name is the first run of printable characters;
// five numbers follow (missing ones are 0).
std::vector<ObjectListRow> ParseObjectList(const std::string& bytes);

// The first row whose name an MPC report cannot carry, as the refusal that
// names the name and its line (row i is line i + 1); nothing when every
// name can be reported.
std::optional<std::string> ObjectListNameRefusal(const std::vector<ObjectListRow>& rows);

// An object name made safe to append to the image's folder: path
// separators, drive colons, wildcard and other characters a file name
// cannot hold, and every ".." become '_', so the file stays in that folder.
std::string ProfileFileStem(const std::string& name);

}  // namespace velmora::image
