// Starts Velmora on the offscreen platform in the current folder, opens the
// images named on the command line and saves a picture of the main window:
// the first image matched against its catalogue star list (the catalogue
// overlay drawn), the others with their found stars drawn.
#include <QApplication>
#include <QMdiArea>
#include <QTimer>
#include <cstdio>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/qt_services.h"
#include "app/ui/window/workspace.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmora_screenshot OUTPUT.png IMAGE...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  velmora::app::Application app;
  if (!app.InitInstance({})) return 1;
  app.mainWindow()->resize(1100, 800);
  QApplication::processEvents();
  for (int i = 2; i < argc; ++i) {
    velmora::app::ImageDocument* doc = app.OpenDocumentFile(QString::fromLocal8Bit(argv[i]));
    if (!doc) return 1;
    doc->OnZoomOut();
    // As "Open and Process" does: the stars found and, for the first
    // image, matched against its catalogue star list.
    app.automaticProcessing = 1;
    velmora::app::OnStarFinding(*doc);
    if (i == 2) velmora::app::OnMatching(*doc);
    app.automaticProcessing = 0;
  }
  app.mainWindow()->workspace()->tileSubWindows();
  QApplication::processEvents();
  // A paletted picture keeps the file small; the window is mostly grey.
  const QImage picture = app.mainWindow()->grab().toImage().convertToFormat(
      QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  const bool saved = picture.save(QString::fromLocal8Bit(argv[1]), "PNG", 100);
  return saved ? 0 : 1;
}
