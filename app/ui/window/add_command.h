// How the main window hands a command to the code that builds one menu: the
// menu, the command's number, its text and its handler; the answer is the
// menu entry.
#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;

namespace velmora::app {

using AddCommandFunction =
    std::function<QAction*(QMenu*, int, const QString&, std::function<void()>)>;

}  // namespace velmora::app
