// The menu items of the image's metadata dialogs: Colors > "Histogram",
// Utility > "File Header", "CCD Pixel Size", "Edit Image Date/Time", and the
// text tool's command.
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <functional>

#include "app/ui/window/add_command.h"

namespace velmora::app {

void AddMetadataCommands(QMenu* view, QMenu* colors, QMenu* utility,
                         const AddCommandFunction& addCommand);

}  // namespace velmora::app
