/*
 * Connects the image document to catalogue lists, star finding, known-object lookup, sky-survey
 * requests and catalogue matching, and adds these commands to the Catalog, Finding and Matching
 * menus. Each menu entry runs its command on the active document. Matching loads a star list,
 * fetching it through ExtractGaiaCatalog when needed, matches it to the found stars, runs the
 * matching dialog, and writes the star match file. The commands share state through the
 * Application singleton (automaticProcessing, matchAccepted, automaticFailure, settings) and
 * through the document (catalogOverlay, catalogQuery.downloadFailure). EndOnTextError wraps every
 * step that parses typed coordinates, so a parse error shows its message and ends the command with
 * a chosen failure value.
 */
#include "app/ui/catalog/catalog_commands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "app/core/auto_matching.h"
#include "app/core/catalog_overlay.h"
#include "app/core/matching_adjustment.h"
#include "app/ui/catalog/catalog_extraction_dialog.h"
#include "app/ui/catalog/coordinate_masks.h"
#include "app/ui/catalog/field_center_confirm_dialog.h"
#include "app/ui/catalog/field_center_dialog.h"
#include "app/ui/catalog/known_object_dialog.h"
#include "app/ui/catalog/sky_survey_dialog.h"
#include "app/ui/chain/step_stop_watch.h"
#include "app/ui/chain/stop_key_watch.h"
#include "app/ui/star_tools/star_dialog_hooks.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "catalog/ephemeris_client.h"
#include "catalog/extraction_fields.h"
#include "catalog/known_object_table.h"
#include "catalog/sky_projection.h"
#include "catalog/sky_survey.h"
#include "catalog/text_format.h"
#include "common/file_limits.h"
#include "image/coord_text.h"
#include "image/fits_wcs.h"
#include "image/list_exposure_line.h"
#include "pipeline/star_match_file.h"
#include "platform/browser.h"
#include "platform/http/http_fetch.h"
#include "platform/message_service.h"
#include "platform/stop_request.h"
#include "platform/win_file.h"

namespace velmora::app {

using catalog::Format;

namespace {

// Every command here reaches the application's state through this and dereferences the result
// directly; only MatchSettingsSource allows for no instance.
Application* App() { return Application::instance(); }

// Only a manualStarFinding of exactly 1 enables manual finding. The five parameters are read in
// index order 0 to 4 as length, width, tilt, minimum length and background level.
ManualStarFinding ManualFromApp(const Application& app) {
  ManualStarFinding manual;
  manual.enabled = app.manualStarFinding == 1;
  manual.length = app.manualStarParameters[0];
  manual.width = app.manualStarParameters[1];
  manual.tilt = app.manualStarParameters[2];
  manual.minimumLength = app.manualStarParameters[3];
  manual.backgroundLevel = app.manualStarParameters[4];
  return manual;
}

// A lookup by exact title lets several menu builders add entries to one top-level menu. The first
// menu with the title wins, and a menu is created only when none matches.
QMenu* MenuNamed(QMenuBar* bar, const QString& title) {
  for (QAction* action : bar->actions()) {
    if (action->menu() && action->text() == title) return action->menu();
  }
  return bar->addMenu(title);
}

// A text that a conversion cannot read ends the command with its message.
template <typename Body>
auto EndOnTextError(Body body, decltype(body()) failed) -> decltype(body()) {
  // The caller gives the failure value, of the same type the body returns: false in
  // ExtractGaiaCatalog, -1 in ShowKnownObject, 0 in ShowKnownObjectFromTable. Only
  // TextArgumentError is caught, so other exceptions pass on to the caller.
  try {
    return body();
  } catch (const image::TextArgumentError& error) {
    platform::ShowMessage(error.what());
    return failed;
  }
}

}  // namespace

// A function-local static, made on first use and shared by the GAIA download and both sky-survey
// requests, so an address set here reaches all of them.
OnlineServiceAddresses& ServiceAddresses() {
  static OnlineServiceAddresses addresses;
  return addresses;
}

// Settings are read each time the returned callable runs, not when it is made, so later setup
// changes reach the matcher. With no application, the matcher gets default MatchSettings.
stars::StarMatcher::SettingsSource ImageDocument::MatchSettingsSource() {
  return [] {
    const Application* app = Application::instance();
    return app ? MatchSettingsFrom(app->settings) : stars::MatchSettings{};
  };
}

// ---------------------------------------------------------------------------
// GAIA extraction

void ImageDocument::OnCatalogGaia() {
  // A referenceCatalog of 1 refuses the GAIA command; every other value goes on to the extraction.
  if (App()->settings.referenceCatalog == 1) {
    platform::ShowMessage("GAIA is not the default catalog in the setup menu");
    return;
  }
  ExtractGaiaCatalog();
}

// Returns true when a star list is in place, or when the dialog asked only for a preview. In
// automatic processing the dialog is skipped, so its pre-filled values (preview off, extract on)
// decide what happens.
bool ImageDocument::ExtractGaiaCatalog() {
  if (!displayBitmap || !image.HasBuffers()) return false;
  Application* app = App();
  const SettingsRecord& settings = app->settings;
  // Automatic only for an automaticProcessing of exactly 1.
  const bool automatic = app->automaticProcessing == 1;
  CatalogExtractionDialog dialog(this, MainWindow::instance());
  // The query keeps a pointer into this document's image and uses it for the rest of the
  // extraction.
  catalogQuery.image = &image;
  dialog.captionText = "Reading GAIA Catalog";
  dialog.statusText = " ";
  dialog.magnitudeMinText = settings.magnitudeFrom.str();
  dialog.magnitudeMaxText = settings.magnitudeTo.str();
  dialog.raText = image.raWorkText;
  dialog.compactRaText = image::CompactRaText(image.raWorkText);
  dialog.decText = image.decWorkText;
  dialog.compactDecText = image::CompactDecText(image.decWorkText);
  dialog.dateText = image.dateObs;
  dialog.startTimeText = image.timeObs;
  dialog.exposureText = Format("%6.3f", image.exposure);
  dialog.previewChecked = 0;
  dialog.extractChecked = 1;
  // Gives the full-frame and box search ranges from the frame size and the settings' maximum
  // shift; the box sizes are used again for the box offset further down.
  const catalog::FieldSize size = catalog::ComputeFieldSize(image, settings.maxShiftPixels);
  dialog.fullRangeXText = size.fullX;
  dialog.fullRangeYText = size.fullY;
  dialog.boxRangeXText = size.boxX;
  dialog.boxRangeYText = size.boxY;
  std::string listPath;
  // An image without a base name has no list beside it: automatic runs give up, while interactive
  // runs write a fixed path instead.
  if (image.baseName.empty()) {
    if (automatic) return false;
    dialog.requestLineText = "(No image) create  c:\\coord.gaia";
    listPath = "c:\\coord.gaia";
  } else {
    listPath = image.directory + image.baseName + ".gaia";
    dialog.requestLineText = "Create   " + listPath;
  }
  if (!automatic) {
    dialog.gaiaMode = 1;
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  // default.gaia in the last image folder holds the last successful download (see the copy at the
  // end) and is the source for "use last".
  const std::string defaultList = app->lastImageFolder + "default.gaia";
  if (dialog.useLast) {
    // Without a last list there is nothing to use: saying "ok" would leave
    // the image without a list and the matching without stars.
    const std::optional<std::string> last =
        platform::FileExists(defaultList)
            ? platform::ReadWholeFile(defaultList, common::kStarListFileLimit)
            : std::nullopt;
    if (!last) {
      platform::ShowMessage(defaultList + "    not found ! ");
      return false;
    }
    // The last frame's stars, dated as this frame: the reduction dates the
    // report lines from the list's Exposure line.
    if (!platform::WriteFileAtomic(listPath, image::WithFrameExposureLine(*last, image))) {
      platform::ShowMessage("Open error..." + listPath + "\n\n" +
                            platform::FileFailureReason(listPath, errno));
      return false;
    }
    // Only interactive runs get the confirmation; an automatic run returns true silently.
    if (!automatic) platform::ShowMessage("ok use last catalog ");
    return true;
  }
  return EndOnTextError(
      [&]() -> bool {
        // Date, start time and exposure are written into the image before the centre texts are
        // parsed, so they keep the typed values even when a parse then throws.
        image.dateObs = dialog.dateText;
        image.timeObs = dialog.startTimeText;
        image.exposure = std::atof(dialog.exposureText.c_str());
        const double ra = image::ParseRaText(dialog.raText);
        const double dec = image::ParseDecFixedColumns(dialog.decText);
        // The parsed centre is formatted again, and that text is both compared with the image's
        // work texts and stored in the image and the query.
        const std::string raText = image::FormatRaSexagesimal(ra);
        const std::string decText = image::FormatDecSexagesimal(dec);
        catalogQuery.centreRaText = raText;
        catalogQuery.centreDecText = decText;
        // A centre typed in the dialog places the frame by hand: its own
        // world coordinates no longer do.
        if (raText != image.raWorkText || decText != image.decWorkText) {
          image.worldCoordinates.reset();
          image.centreFromWorldCoordinates = false;
        }
        image.raText = image.raWorkText = raText;
        image.decText = image.decWorkText = decText;
        // Degrees come from the query's centre texts just set, and become the image's raDeg and
        // decDeg.
        const double ra0 = catalogQuery.RaTextToDegrees();
        const double dec0 = catalogQuery.DecTextToDegrees();
        image.raDeg = ra0;
        image.decDeg = dec0;
        catalogQuery.passBand = dialog.bandText;
        const double magnitudeMin = std::atof(dialog.magnitudeMinText.c_str());
        const double magnitudeMax = std::atof(dialog.magnitudeMaxText.c_str());
        catalogQuery.magnitudeMin = magnitudeMin;
        catalogQuery.magnitudeMax = magnitudeMax;
        catalogQuery.dateText = image.dateObs;
        catalogQuery.timeText = image.timeObs;
        catalogQuery.exposureText = Format("%05.1f", image.exposure);
        // A plate scale of zero or less falls back to 1.0 for the query.
        catalogQuery.plateScale = image.scaleX > 0 ? image.scaleX : 1.0;
        catalogQuery.cameraX = image.centreX;
        catalogQuery.cameraY = image.centreY;
        catalogQuery.applyProperMotion = true;
        // The radius comes from the full range or the box range texts, depending on the dialog's
        // full-range check.
        const double radius =
            dialog.fullRangeChecked == 1
                ? catalog::SearchRadiusArcmin(dialog.fullRangeXText, dialog.fullRangeYText)
                : catalog::SearchRadiusArcmin(dialog.boxRangeXText, dialog.boxRangeYText);
        double dx = 0, dy = 0;
        // With the box range checked, the centre moves by the box offset; otherwise dx and dy stay
        // 0 and the frame centre is used.
        if (dialog.boxRangeChecked == 1) {
          catalog::BoxCentreOffset(image, size.boxWidth, size.boxHeight, dec0, dx, dy);
        }
        // dx is subtracted from RA and dy added to Dec, to three decimals: ra0 150.0 with dx 0.2
        // gives "149.800".
        const std::string centreRa = Format("%3.3f", ra0 - dx);
        const std::string centreDec = Format("%3.3f", dec0 + dy);
        catalog::GaiaService service;
        service.referenceCatalog = settings.referenceCatalog;
        service.catalogServiceBase = settings.catalogServiceBase.str();
        service.esaArchiveAddress = ServiceAddresses().esaArchive;
        const std::string request = catalogQuery.BuildGaiaTapUrl(
            centreRa, centreDec, radius, magnitudeMin, magnitudeMax, service);
        // The preview only opens the request in the browser; whether anything is downloaded
        // depends on the extract check alone.
        if (dialog.previewChecked == 1) platform::OpenInBrowser(request);
        // Without extraction the method reports success even though no list was written.
        if (dialog.extractChecked != 1) return true;
        catalogQuery.TakeAxisFromImage(image);
        // The earlier list is read before the download overwrites it, so a failed download can put
        // it back.
        const std::optional<std::string> previous = platform::ReadWholeFile(listPath);
        catalog::SkippedRows skipped;
        // Writes the list to listPath, returns the number of stars written, and counts the answer
        // rows that were not star rows.
        const int n = catalogQuery.DownloadGaiaStarList(listPath, request, image.centreX,
                                                        image.centreY, 3, &skipped);
        if (!automatic) {
          // The count, and when no list came, why.
          std::string report =
              platform::WithReason(Format("%5d catalog stars extract to Internet ", n),
                                   n < 1 ? catalogQuery.downloadFailure : std::string());
          // Only the first skipped row is shown in full, with its row number and reason; the
          // others appear only in the count.
          if (skipped.count > 0) {
            report += Format(
                          "\n\n%d rows of the answer were no star rows and were left out;"
                          " the first, row %d (%s):\n",
                          skipped.count, skipped.firstRow, skipped.firstReason.c_str()) +
                      skipped.firstText;
          }
          platform::ShowMessage(report);
        }
        if (n < 1) {
          // A list without stars is no list; but a failed or empty download
          // never costs the user the list an earlier download made.
          if (previous) {
            platform::WriteFileAtomic(listPath, *previous);
          } else {
            platform::RemoveFile(listPath);
          }
          return false;
        }
        // Only a download with stars becomes default.gaia, the list that "use last" copies for a
        // later frame.
        platform::CopyFile(listPath, defaultList, true);
        return true;
      },
      false);
}

// ---------------------------------------------------------------------------
// Known objects

void ImageDocument::OnFindKnownObject() { FindKnownObject(); }

// Returns false when there is no picture, the observatory code is "000", or the dialog is
// cancelled. Otherwise it looks up the object and, when the lookup succeeds, keeps its name as
// both the current name and the image's name.
bool ImageDocument::FindKnownObject() {
  if (!displayBitmap || !image.HasBuffers()) return false;
  if (image.observatoryCode == "000") {
    platform::ShowMessage("Code Observer not found \n Insert code in to Setup Dialog");
    return false;
  }
  Application* app = App();
  KnownObjectDialog dialog(MainWindow::instance());
  dialog.displayDate = catalog::KnownObjectDisplayDate(image.dateObs, image.timeObs);
  dialog.objectName = app->currentObjectName;
  // The image's own object name wins over the application's current one when it is longer than one
  // character.
  if (image.objectName.size() > 1) dialog.objectName = image.objectName;
  dialog.observatoryCode = image.observatoryCode;
  dialog.startTime = image.mpcDate;
  dialog.stopTime = image.mpcDateLater;
  dialog.horizonsUrl.clear();
  dialog.scoutUrl.clear();
  dialog.searchRadiusText = catalog::SearchRadiusText(image);
  dialog.centreRaText = catalog::ReplaceChars(image.raText, ":", ' ');
  dialog.centreDecText = catalog::ReplaceChars(image.decText, ":", ' ');
  if (dialog.exec() != QDialog::Accepted) return false;
  // An image not yet matched only gets a warning; the lookup still runs. Images with the base name
  // "stack" are exempt from the warning.
  if (app->matchAccepted == 0 && image.baseName != "stack") {
    platform::ShowMessage("Matching alignment not run...  possible position error");
  }
  // A Horizons address longer than 10 characters is used first; otherwise the Scout address is
  // used. ShowKnownObject returns 0 only when the answer was read and its position parsed.
  const int result = dialog.horizonsUrl.size() > 10 ? ShowKnownObject(dialog.horizonsUrl, 1)
                                                    : ShowKnownObject(dialog.scoutUrl, 2);
  if (result == 0) {
    app->currentObjectName = dialog.objectName;
    image.objectName = dialog.objectName;
  }
  return true;
}

// Type 1 reads a Horizons answer and any other type a Scout answer. A non-zero read result ends
// with -1 before anything is drawn.
int ImageDocument::ShowKnownObject(std::string address, int type) {
  stars::ScratchRecord scratch;
  catalog::EphemerisAnswer answer;
  const int read = type == 1 ? catalog::ReadHorizonsEphemeris(address, answer)
                             : catalog::ReadScoutEphemeris(address, answer);
  if (read != 0) return -1;
  scratch.rateText = answer.rateText;
  scratch.paText = answer.paText;
  return EndOnTextError(
      [&] {
        int x = 0, y = 0;
        // Fills x and y from the answer's sky position; unreadable coordinate text throws and
        // EndOnTextError turns it into -1.
        SkyToPixel(answer.raText, answer.decText, x, y);
        platform::ShowMessage(
            Format(" x=%8d\n y=%8d \n\n %s\n %s\n\nMag.=%s\n\nVel ''/min = %s   P.A.=%s", x, y,
                   ("RA  = " + answer.raText).c_str(), ("DEC = " + answer.decText).c_str(),
                   answer.magnitudeText.c_str(), scratch.rateText.c_str(), scratch.paText.c_str()));
        // The position is always shown in the message, but it is stored and marked only when both
        // pixel coordinates are positive. The marker's angle adds the image's rotation to the
        // answer's position angle.
        if (x > 0 && y > 0) {
          image.knownObjectShown = 1;
          image.knownObjectX = x;
          image.knownObjectY = y;
          image.knownObjectRate = std::atof(scratch.rateText.c_str());
          image.knownObjectAngle = std::atof(scratch.paText.c_str());
          DrawMotionMarker(x, y, image.knownObjectRate, image.knownObjectAngle + image.rotation);
        }
        return 0;
      },
      -1);
}

// Returns the table's header line count, or 0 when no table was read or its coordinates could not
// be parsed.
int ShowKnownObjectFromTable(ImageDocument& document, std::string address) {
  catalog::KnownObjectTable table;
  const int headerLines = catalog::ReadKnownObjectTable(address, table);
  if (headerLines == 0) return 0;
  image::FitsImage& image = document.image;
  return EndOnTextError(
      [&] {
        int x = 0, y = 0;
        document.SkyToPixel(table.raText, table.decText, x, y);
        platform::ShowMessage(Format(" x=%8d\n y=%8d \n\n %s\n %s", x, y,
                                     Format("RA  =%s ", table.raText.c_str()).c_str(),
                                     Format("DEC=%s", table.decText.c_str()).c_str()));
        if (x > 0 && y > 0) {
          image.knownObjectShown = 1;
          image.knownObjectX = x;
          image.knownObjectY = y;
        }
        // Unlike the motion marker, the cross is drawn whatever the signs of x and y; AfterMarker
        // then reports an out-of-field result.
        document.DrawObjectCross(x, y);
        return headerLines;
      },
      0);
}

// Converts using this document's image; the result depends on the image's current placement.
void ImageDocument::SkyToPixel(std::string raText, std::string decText, int& x, int& y) {
  catalog::SkyToPixel(image, raText, decText, x, y);
}

void ImageDocument::SkyOffsetToPixels(std::string ra0Text, std::string dec0Text, std::string raText,
                                      std::string decText, double& dx, double& dy) {
  catalog::SkyOffsetToPixels(image, ra0Text, dec0Text, raText, decText, dx, dy);
}

namespace {

// An out-of-field marker gets a message and a drawn one refreshes the picture and views; any other
// outcome does nothing.
void AfterMarker(ImageDocument& document, catalog::MarkerDrawn drawn) {
  if (drawn == catalog::MarkerDrawn::OutOfField) {
    platform::ShowMessage("Object out ccd field");
  } else if (drawn == catalog::MarkerDrawn::Drawn) {
    document.RebuildPicture();
    document.UpdateAllViews(kHintImageChanged);
  }
}

}  // namespace

// A document without a display bitmap draws nothing and says nothing.
void ImageDocument::DrawMotionMarker(double x, double y, double rate, double angle) {
  if (!displayBitmap) return;
  AfterMarker(*this, catalog::DrawMotionMarker(*displayBitmap, image, x, y, rate, angle));
}

void ImageDocument::DrawObjectCross(double x, double y) {
  if (!displayBitmap) return;
  AfterMarker(*this, catalog::DrawObjectCross(*displayBitmap, image, x, y));
}

// ---------------------------------------------------------------------------
// Sky survey

bool ImageDocument::OnDigitalSkySurvey() { return RequestSkySurveyImage(); }

// Unreadable width or height text reads as 0 through atof, so SkySurveySizeValid decides whether
// the request goes out.
bool ImageDocument::RequestSkySurveyImage() {
  if (!displayBitmap || !image.HasBuffers()) return false;
  SkySurveyDialog dialog(MainWindow::instance());
  dialog.choice = 0;
  dialog.centreRaText = image.raWorkText;
  dialog.centreRaDigits = image::CompactRaText(image.raWorkText);
  dialog.centreDecText = image.decWorkText;
  dialog.centreDecDigits = image::CompactDecText(image.decWorkText);
  dialog.widthText = catalog::SkySurveyWidthText(image);
  dialog.heightText = catalog::SkySurveyHeightText(image);
  if (dialog.exec() != QDialog::Accepted) return false;
  const double x = std::atof(dialog.widthText.c_str());
  const double y = std::atof(dialog.heightText.c_str());
  if (!catalog::SkySurveySizeValid(x, y)) {
    platform::ShowMessage("Invalid X or Y dimension");
    return false;
  }
  catalog::SkySurveyServices services;
  services.eso = ServiceAddresses().esoDss;
  services.stsci = ServiceAddresses().stsciDss;
  platform::OpenInBrowser(catalog::BuildSkySurveyRequest(dialog.choice, dialog.centreRaText,
                                                         dialog.centreDecText, dialog.widthText,
                                                         dialog.heightText, services));
  return true;
}

// Only the ESO address is passed here, whatever survey number is given.
std::string ImageDocument::BuildSkySurveyUrl(int survey) {
  return catalog::BuildSkySurveyUrl(image, survey, ServiceAddresses().esoDss);
}

// ---------------------------------------------------------------------------
// Star finding and matching

void OnStarFinding(ImageDocument& document) {
  // Interactive runs show the star finding dialog with the last counts and shape. Automatic runs
  // find stars with the manual parameters taken from the application.
  Application* app = App();
  image::FitsImage& image = document.image;
  if (app->automaticProcessing != 1) {
    StarFindingDialogTexts texts;
    texts.minimumLength = "0";
    texts.found = QString::asprintf(" found %5d  stars to %5d ", image.starCount,
                                    image.starCountBeforeFilter);
    texts.length = QString::asprintf("%4.1f", image.shapeLength);
    texts.width = QString::asprintf("%4.1f", image.shapeWidth);
    texts.tilt = QString::asprintf("%+4.1f", image.shapeAngle);
    const bool ok = RunStarFindingDialog(document, texts);
    // The display is refreshed and backed up whatever the dialog's result; only an accepted dialog
    // clears the catalogue overlay.
    image.RefreshDisplay();
    image.SaveDisplayToBackup();
    if (ok) document.catalogOverlay = 0;
    document.RefreshViews();
    return;
  }
  if (!image.HasBuffers()) return;
  AutomaticStarFinding(image, ManualFromApp(*app));
  // The new stars replace the catalogue overlay in the picture.
  document.catalogOverlay = 0;
  document.RefreshViews();
  document.UpdateAllViews(kHintImageChanged);
}

// The stop watch opens the matching window, and the matcher polls it through the callback to end
// early.
int AutoMatch(ImageDocument& document) {
  StepStopWatch watch(MatchingWindowTexts());
  return app::AutoMatch(document.image, document.starMatcher, document.catalogTurned,
                        App()->settings.speedOptimization != 0,
                        [&watch] { return watch.StopRequested(); });
}

namespace {

// The display after an accepted match: catalogue stars instead of found ones.
void ShowAcceptedMatch(ImageDocument& document) {
  document.RefreshViews();
  document.UpdateAllViews(kHintImageChanged);
}

}  // namespace

void OnMatching(ImageDocument& document) {
  Application* app = App();
  image::FitsImage& image = document.image;
  stars::StarMatcher& matcher = document.starMatcher;
  if (!document.displayBitmap || !image.HasBuffers()) return;
  // The overlay stays off unless a match is accepted below.
  document.catalogOverlay = 0;
  // A lookup's failure is told only by the matching that looked it up.
  document.catalogQuery.downloadFailure.clear();
  // The caller's mode is kept so it can be restored after the catalogue is loaded in automatic
  // form.
  const uint8_t automatic = app->automaticProcessing;
  if (automatic == 1) {
    // A run stopped while the image was read or searched for stars ends
    // here as one stopped during the matching does.
    if (platform::StopRequested()) {
      MatchResult stopped;
      stopped.outcome = MatchOutcome::Stopped;
      app->automaticFailure = FailedAutomaticStep(stopped);
      return;
    }
    // The automatic form, shared with the headless chain; the dialog it
    // stands for closes itself there.
    // The Esc watch takes all input from the queue, so it starts with the
    // voting: a catalogue download before it keeps its Stop button.
    std::optional<StepStopWatch> watch;
    // The fetcher is ExtractGaiaCatalog, which skips its dialog because automaticProcessing is 1.
    // The watch is created only on the first stop poll.
    const MatchResult result = AutomaticMatching(
        image, matcher, document.catalogTurned, app->settings,
        [&document] { return document.ExtractGaiaCatalog(); },
        [&watch] {
          if (!watch) watch.emplace(MatchingWindowTexts());
          return watch->StopRequested();
        });
    // Every outcome sets automaticFailure, so a later step can read this image's result.
    app->automaticFailure = FailedAutomaticStep(result);
    // A list that could not be fetched: the run's report says why.
    if (result.outcome == MatchOutcome::NoCatalogList &&
        !document.catalogQuery.downloadFailure.empty()) {
      app->automaticFailure += ": " + document.catalogQuery.downloadFailure;
    }
    if (result.outcome == MatchOutcome::Stopped || result.outcome == MatchOutcome::NotAccepted) {
      document.UpdateStatusTexts();
    }
    // Only an accepted match turns the overlay on and sets matchAccepted; every other outcome
    // returns with the failure recorded.
    if (result.outcome != MatchOutcome::Accepted) return;
    document.catalogOverlay = 1;
    app->matchAccepted = 1;
    ShowAcceptedMatch(document);
    return;
  }
  image.RefreshDisplay();
  // With no stars yet, automatic star finding runs by setting the mode to 1 for the call, then
  // setting it back to 0.
  if (image.starCount < 1) {
    app->automaticProcessing = 1;
    OnStarFinding(document);
    app->automaticProcessing = 0;
    if (image.starCount < 1) {
      platform::ShowMessage("no stars find\n use Stars Finding functions");
      return;
    }
  }
  const image::Palette palette = document.displayBitmap->palette();
  // The list is loaded as in automatic processing: a missing GAIA list is
  // fetched without the dialog. A picked list file still asks for its file.
  const bool pickedList = app->settings.referenceCatalog == 4;
  // The mode is 1 only around the load, so a missing GAIA list is fetched without the dialog; the
  // saved mode is restored right after.
  app->automaticProcessing = 1;
  std::string why;
  const bool loaded = LoadMatchingCatalog(
      image, matcher, app->settings, !pickedList,
      [&document] { return document.ExtractGaiaCatalog(); }, &why);
  app->automaticProcessing = automatic;
  if (!loaded) {
    // The GAIA list is looked for and fetched without a word: say why there
    // is none. The other choices have said it already (or were cancelled).
    const int choice = app->settings.referenceCatalog;
    if (choice == 3 || choice == 5) {
      platform::ShowMessage(platform::WithReason("No catalogue star list: " + why,
                                                 document.catalogQuery.downloadFailure));
    }
    return;
  }
  if (matcher.catalogStarCount < 1) {
    platform::ShowMessage("no catalog stars found ..");
    return;
  }
  // The position angle before matching; a failed match puts the rotation back to it before the
  // manual dialog.
  const double p0 = image.positionAngle;
  const std::optional<OwnWorldCoordinatesPlacement> ownPlacement =
      PlacementByOwnWorldCoordinates(image);
  matcher.plateScale = image.scaleX;
  matcher.cameraX = image.centreX;
  matcher.cameraY = image.centreY;
  matcher.ResetWorkingPositions();
  document.catalogTurned = 0;
  std::string failure = "matching error few positive";
  bool accepted = false;
  int kept = 0;
  // With fewer than three catalogue stars, AutoMatch runs but its result is not kept. accepted
  // stays false, so the loop below shows the failure text and opens the manual dialog.
  if (matcher.catalogStarCount < 3) {
    AutoMatch(document);
  } else {
    StepStopWatch watch(MatchingWindowTexts());
    const stars::CatalogMatch match = MatchImageToCatalogue(
        image, matcher, document.catalogTurned, app->settings.speedOptimization != 0,
        [&watch] { return watch.StopRequested(); });
    // A stop leaves accepted false, so the stop text is shown and the manual dialog follows.
    if (match.stopped) {
      failure = "Processing Stopped... continue with manual matching";
      // The votes counted before the stop are no result: the manual match
      // starts from none.
      matcher.pairCount = 0;
      matcher.hitCount = 0;
    } else {
      accepted = match.accepted;
      kept = match.kept;
      document.UpdateStatusTexts();
      if (!accepted) {
        failure += "\n" + MatchRefusalReason(match, app->settings, p0, image.scaleX, image.flipX,
                                             image.flipY, ownPlacement);
      }
    }
  }
  bool manual = false;
  bool adjustedByHand = false;
  // On the first pass after a failed match, the failure is shown, shift, scale error and rotation
  // are zeroed, and the loop continues into manual mode. Later passes run the dialog, which
  // repeats while matchAccepted is 1 after it.
  for (;;) {
    MatchingDialogInput input;
    input.shiftX = matcher.shiftX;
    input.shiftY = matcher.shiftY;
    input.scaleError = matcher.scaleError;
    input.rotation = matcher.rotation;
    // Working positions are predicted again from the image's scale and centre on every pass, so
    // each dialog starts from the current matcher values.
    matcher.plateScale = image.scaleX;
    matcher.cameraX = image.centreX;
    matcher.cameraY = image.centreY;
    matcher.ResetWorkingPositions();
    if (!manual && !accepted) {
      document.UpdateStatusTexts();
      platform::ShowMessage(failure);
      matcher.shiftX = matcher.shiftY = matcher.scaleError = matcher.rotation = 0;
      image.rotation = image.positionAngle = p0;
      document.catalogTurned = 0;
      manual = true;
      continue;
    }
    document.catalogOverlay = 1;
    image.matchShiftX = matcher.shiftX;
    image.matchShiftY = matcher.shiftY;
    image.matchScaleError = matcher.scaleError;
    // A turned catalogue is shown with 180 degrees added (a rotation of 12.5 shows +192.5); the
    // same 180 is subtracted after the dialog.
    const double shown = matcher.rotation + (document.catalogTurned == 1 ? 180 : 0);
    // The scale error stays measured against the plate scale the list was
    // predicted with; the dialog shows the pixel size it implies.
    matcher.plateScale = image.scaleX;
    const double pixelSize = MatchedPixelSize(image.scaleX, matcher.scaleError);
    input.plateScaleText = QString::asprintf("%2.3f", pixelSize);
    input.shiftXText = QString::asprintf("%+5.0f", matcher.shiftX);
    input.shiftYText = QString::asprintf("%+5.0f", matcher.shiftY);
    input.rotationText = QString::asprintf("%+6.1f", shown);
    input.scaleErrorText = QString::asprintf("%8.4f", matcher.scaleError);
    // The magnitude text is always +22.0.
    input.magnitudeText = QString::asprintf("%+5.1f", 22.0);
    input.findText = QString::asprintf("find  %d   ->  %d True", matcher.hitCount, kept);
    input.createText =
        QString::fromStdString("Create " + image.directory + image.baseName + ".shf");
    input.plateScale = pixelSize;
    input.palette = palette;
    if (RunMatchingDialog(document, matcher, input)) adjustedByHand = true;
    if (document.catalogTurned == 1) matcher.rotation -= 180;
    if (app->matchAccepted != 1) break;
  }
  image.rotation = matcher.rotation;
  // A manual pass that the dialog never reported as adjusted leaves matchAccepted at 0 and writes
  // no star match file.
  if (manual && !adjustedByHand) {
    // The failed match was not laid onto the stars by hand either: the
    // catalogue positions are the unmatched prediction, and a star match
    // file made of them would be measured as if they were right.
    app->matchAccepted = 0;
    document.UpdateStatusTexts();
    platform::ShowMessage("No match: the star match file " + image.directory + image.baseName +
                          ".shf was not written");
    return;
  }
  // The file is written from the matcher first, and only then are its shift, scale error and
  // rotation copied into the image.
  pipeline::WriteStarMatchFile(image, matcher);
  app->matchAccepted = 1;
  image.matchShiftX = matcher.shiftX;
  image.matchShiftY = matcher.shiftY;
  image.matchScaleError = matcher.scaleError;
  image.rotation = matcher.rotation;
  ShowAcceptedMatch(document);
}

// ---------------------------------------------------------------------------
// Overlays

int FindCatalogStarNear(ImageDocument& document, int x, int y) {
  // These forwarders let code that holds only the document reach its catalogue-star helpers.
  return document.FindCatalogStarNear(x, y);
}

QString FormatCatalogStarText(ImageDocument& document, int index) {
  return document.FormatCatalogStarText(index);
}

void ToggleCatalogStarAt(ImageDocument& document, int x, int y) {
  document.ToggleCatalogStarAt(x, y);
}

void EnableAllCatalogStars(ImageDocument& document) {
  app::EnableAllCatalogStars(document.starMatcher);
}

void DrawCatalogStars(ImageDocument& document, double magnitudeLimit) {
  // Catalogue stars are drawn only while the overlay is on. The picture is rebuilt but the views
  // are not told, unlike in DrawFound.
  if (document.catalogOverlay != 1 || !document.displayBitmap) return;
  app::DrawCatalogStars(*document.displayBitmap, document.image, document.starMatcher,
                        magnitudeLimit);
  document.RebuildPicture();
}

namespace {

void DrawFound(ImageDocument& document, bool byFlux) {
  // Nothing is drawn without found stars or when BuildDisplayBitmap fails; byFlux picks the
  // drawing by flux.
  if (document.image.starCount < 1) return;
  if (!document.BuildDisplayBitmap(2)) return;
  app::DrawFoundStars(*document.displayBitmap, document.image, byFlux);
  document.RebuildPicture();
  document.UpdateAllViews(kHintImageChanged);
}

}  // namespace

void DrawFoundStars(ImageDocument& document) { DrawFound(document, false); }
void DrawFoundStarsByFlux(ImageDocument& document) { DrawFound(document, true); }

// ---------------------------------------------------------------------------
// Menus

void AddCatalogMenus(QMenuBar* bar, const AddCommandFunction& add) {
  // Wraps a document command in a menu action that runs on the active document and does nothing
  // when no document is active.
  auto active = [](void (*command)(ImageDocument&)) {
    return [command] {
      if (ImageDocument* doc = App()->ActiveDocument()) command(*doc);
    };
  };
  // Menus are found by title, so these entries join any Catalog, Finding or Matching menu that
  // already exists.
  QMenu* catalogMenu = MenuNamed(bar, "Catalog");
  add(catalogMenu, kCmdCatalogGaia, "GAIA", active([](ImageDocument& d) { d.OnCatalogGaia(); }));
  QMenu* finding = MenuNamed(bar, "Finding");
  add(finding, kCmdStarFinding, "Star Finding", active(&OnStarFinding));
  add(finding, kCmdFindKnownObject, "Find Known Object",
      active([](ImageDocument& d) { d.OnFindKnownObject(); }));
  add(finding, kCmdDigitalSkySurvey, "Digital Sky Survey",
      active([](ImageDocument& d) { d.OnDigitalSkySurvey(); }));
  QMenu* matching = MenuNamed(bar, "Matching");
  add(matching, kCmdMatching, "Matching", active(&OnMatching));
}

}  // namespace velmora::app
