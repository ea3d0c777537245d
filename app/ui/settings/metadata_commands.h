// The menu items of the image's metadata dialogs: Colors > "Histogram",
// Utility > "File Header", "CCD Pixel Size", "Edit Image Date/Time", and the
// text tool's command.
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <functional>

namespace velmora::app {

using AddCommandFunction =
    std::function<QAction*(QMenu*, int, const QString&, std::function<void()>)>;

void AddMetadataCommands(QMenu* view, QMenu* colors, QMenu* utility,
                         const AddCommandFunction& addCommand);

}  // namespace velmora::app
