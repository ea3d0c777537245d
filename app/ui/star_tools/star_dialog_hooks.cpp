// The catalogue commands' way into the star-finding and matching dialogs.
#include "app/ui/star_tools/star_dialog_hooks.h"

#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/star_tools/star_finding_dialog.h"
#include "app/ui/window/image_document.h"

namespace velmora::app {

// The command's texts go into the dialog's public fields before exec. Only an OK end returns true;
// Cancel or closing the dialog returns false.
bool RunStarFindingDialog(ImageDocument& document, const StarFindingDialogTexts& texts) {
  StarFindingDialog dialog(document);
  dialog.minLengthText = texts.minimumLength;
  dialog.foundText = texts.found;
  dialog.lengthText = texts.length;
  dialog.widthText = texts.width;
  dialog.tiltText = texts.tilt;
  return dialog.exec() == QDialog::Accepted;
}

bool RunMatchingDialog(ImageDocument& document, stars::StarMatcher& matcher,
                       const MatchingDialogInput& input) {
  MatchingDialog dialog(document, matcher);
  dialog.adjustment.shiftXText = input.shiftXText.toStdString();
  dialog.adjustment.shiftYText = input.shiftYText.toStdString();
  dialog.adjustment.scaleErrorText = input.scaleErrorText.toStdString();
  dialog.adjustment.rotationText = input.rotationText.toStdString();
  dialog.adjustment.pixelSize = input.plateScale;
  dialog.adjustment.pixelSizeText = input.plateScaleText.toStdString();
  // The command's measured shift and scale error become the kept solution; the rotation is passed
  // on separately as solutionRotation.
  dialog.adjustment.KeepMeasuredSolution(input.shiftX, input.shiftY, input.scaleError);
  dialog.solutionRotation = input.rotation;
  dialog.findText = input.findText;
  dialog.createText = input.createText;
  dialog.palette = input.palette;
  // The dialog's exec result is ignored: the caller learns only whether the solution was moved by
  // hand.
  dialog.exec();
  return dialog.SolutionChangedByHand();
}

}  // namespace velmora::app
