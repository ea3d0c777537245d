// Velmora: the desktop program.
#include <QApplication>

#include "app/ui/window/application.h"
#include "app/ui/window/qt_services.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Velmora");
  QApplication::setOrganizationName("Corvalence");
  // Messages and progress go to windows from here on.
  velmora::app::InstallQtServices();
  velmora::app::Application app;
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  if (!app.InitInstance(arguments)) return 1;
  return QApplication::exec();
}
