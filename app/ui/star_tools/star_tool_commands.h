// The commands that open the image-comparison tools: "&Align All" and
// "Blink All Images" (menu "Blink") and "Statching All Image" (menu
// "Astrometry"), and the menus that hold them.
#pragma once

#include <QString>
#include <functional>

#include "app/ui/window/add_command.h"

class QAction;
class QMenu;
class QMenuBar;

namespace velmora::app {

class ImageDocument;

void OnAlignAll();
// With the active document as the current document of the comparator.
void OnBlinkAllImages(ImageDocument& document);
void OnStacking();

// Adds the commands to the "&Blink" and "&Astrometry" menus (made when missing).
void AddStarToolMenus(QMenuBar* bar, const AddCommandFunction& add);

}  // namespace velmora::app
