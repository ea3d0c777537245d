/*
 * Installs, as the program's browser opener, a handler that passes each address to
 * QDesktopServices, which hands it to the desktop's default handler.
 */
#include "platform/qt/qt_browser.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/browser.h"

namespace velmora::platform {

void InstallQtBrowserOpener() {
  InstallBrowserOpener([](const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::TolerantMode));
  });
}

}  // namespace velmora::platform
