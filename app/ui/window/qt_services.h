// Puts the windowed message service and the status-bar progress in place of
// the headless ones.
#pragma once

class QMainWindow;

namespace velmora::app {

void InstallQtServices();
// The progress bar lives in the main window's status bar, once it exists.
void AttachProgressToFrame(QMainWindow* frame);

}  // namespace velmora::app
