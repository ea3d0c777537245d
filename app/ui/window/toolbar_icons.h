// The small pictures of the toolbar buttons, drawn by the program itself
// (16 x 16 points, sharp on high-density screens too).
#pragma once

#include <QIcon>

namespace velmora::app {

// The picture of a command's button; a null icon for a command without one.
QIcon CommandIcon(int commandId);

}  // namespace velmora::app
