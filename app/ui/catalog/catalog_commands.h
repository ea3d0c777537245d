// The catalogue overlay and matching commands of a document (Star Finding,
// Matching, the drawing of found and catalogue stars, the picking of a
// catalogue star) and the menus of the catalogue and online-service
// commands. The document's own catalogue operations (GAIA extraction,
// known-object lookup, sky survey) are members of ImageDocument and live
// in catalog_commands.cpp too.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/ui/window/add_command.h"
#include "catalog/service_addresses.h"

class QAction;
class QMenu;
class QMenuBar;

namespace velmora::app {

class ImageDocument;

// Scheme and host of the outside services the commands ask or open. Tests
// point them at a local fixture.
struct OnlineServiceAddresses {
  std::string horizons = catalog::kHorizonsServiceAddress;
  std::string scout = catalog::kScoutServiceAddress;
  std::string esoDss = catalog::kEsoDssServiceAddress;
  std::string stsciDss = catalog::kStsciDssServiceAddress;
  std::string esaArchive = catalog::kEsaGaiaArchiveAddress;
  std::string minorPlanetChecker = catalog::kMinorPlanetCheckerAddress;
};
OnlineServiceAddresses& ServiceAddresses();

// "Star Finding": the star-finding dialog, or the automatic search under
// automatic processing.
void OnStarFinding(ImageDocument& document);
// "Matching": catalogue list (made by the GAIA extraction when missing),
// automatic pair voting, acceptance, the adjustment dialog, the star match
// file.
void OnMatching(ImageDocument& document);
// The pair-voting passes; Esc stops them (-1).
int AutoMatch(ImageDocument& document);

// The known-object lookup of a service answering with a text table: the
// object's pixel in a message, a cross on the display and the image's
// marker. The number of the answer's header lines, 0 on failure (after the
// lookup's message). No menu offers it.
int ShowKnownObjectFromTable(ImageDocument& document, std::string address);

int FindCatalogStarNear(ImageDocument& document, int x, int y);
QString FormatCatalogStarText(ImageDocument& document, int index);
// The view's click in the catalogue overlay: the nearest star's enabled
// flag turned over and its text in status pane 0.
void ToggleCatalogStarAt(ImageDocument& document, int x, int y);
void EnableAllCatalogStars(ImageDocument& document);
void DrawCatalogStars(ImageDocument& document, double magnitudeLimit);
void DrawFoundStars(ImageDocument& document);
void DrawFoundStarsByFlux(ImageDocument& document);

// The menus of the group. add is the frame's way of adding a command.
using AddCommandFunction =
    std::function<QAction*(QMenu* menu, int id, const QString& text, std::function<void()>)>;
void AddCatalogMenus(QMenuBar* bar, const AddCommandFunction& add);

}  // namespace velmora::app
