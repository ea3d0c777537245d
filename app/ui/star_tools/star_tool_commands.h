// The commands that open the image-comparison tools: "&Align All" and
// "Blink All Images" (menu "Blink") and "Statching All Image" (menu
// "Astrometry"), and the menus that hold them.
#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace velmora::app {

class ImageDocument;

void OnAlignAll();
// With the active document as the current document of the comparator.
void OnBlinkAllImages(ImageDocument& document);
void OnStacking();

using AddStarToolCommand =
    std::function<QAction*(QMenu* menu, int id, const QString& text, std::function<void()>)>;
// Adds the commands to the "&Blink" and "&Astrometry" menus (made when missing).
void AddStarToolMenus(QMenuBar* bar, const AddStarToolCommand& add);

}  // namespace velmora::app
