// The menus of the measuring chain's commands.
#pragma once

#include "app/ui/window/add_command.h"

class QMenu;
class QMenuBar;

namespace velmora::app {

// "Open and Process" after "Open..." in the File menu, and the Astrometry menu.
void AddPipelineMenus(QMenuBar* menuBar, QMenu* fileMenu, const AddCommandFunction& addCommand);

}  // namespace velmora::app
