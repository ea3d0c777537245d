// Stand-ins for the star-finding and matching dialogs until the star tools
// provide them: each does what its dialog does when nobody touches it (the
// automatic search; the solution taken as the dialog's own automatic close
// takes it). Delete this file once the dialogs' own implementations of
// RunStarFindingDialog and RunMatchingDialog are in the program.
#include "app/core/auto_matching.h"
#include "app/ui/catalog_commands.h"
#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/star_dialog_hooks.h"

namespace velmora::app {

bool RunStarFindingDialog(CCorvalenceDoc& document, const StarFindingDialogTexts&) {
  CCorvalenceApp* app = CCorvalenceApp::instance();
  ManualStarFinding manual;
  manual.enabled = app->manualStarFinding == 1;
  manual.length = app->manualStarParameters[0];
  manual.width = app->manualStarParameters[1];
  manual.tilt = app->manualStarParameters[2];
  manual.minimumLength = app->manualStarParameters[3];
  manual.backgroundLevel = app->manualStarParameters[4];
  AutomaticStarFinding(document.image, manual);
  DrawFoundStars(document);
  return true;
}

void RunMatchingDialog(CCorvalenceDoc& document, stars::StarMatcher& matcher,
                       const MatchingDialogInput& input) {
  CCorvalenceApp* app = CCorvalenceApp::instance();
  app->matchAccepted = 0;
  ApplyMatchingDialogClose(document.image, matcher, input.plateScale);
  app->matchAccepted = 1;
  DrawCatalogStars(document, 100);
  document.UpdateAllViews(1025);
  app->matchAccepted = 0;
}

}  // namespace velmora::app
