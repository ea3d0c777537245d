// A path copied from a terminal, a text file or a mail often comes with the
// line feed that ended its line. A line box keeps it (drawn as a blank),
// and the file it names is then "not found": a box that holds a path drops
// line breaks at the end of its text, however they came in (pasted with
// the keys or the menu, dropped, or set).
#pragma once

class QLineEdit;

namespace velmora::platform {

void DropTrailingLineBreaks(QLineEdit* box);

}  // namespace velmora::platform
