// The frame on the sky as FitsImage::LoadFits settles it: orientation, plate
// scale, pixel size and focal length, the centre, the equinox and the
// fallback centre of the last catalogue list.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "common/file_limits.h"
#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "image/sip_distortion.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using platform::ShowMessage;
using namespace detail;

// How far (degrees) the two pixel axes of a frame placed by its plate may
// stray from square on the sky: the plate has one turn for both, their
// mean, and beyond this its positions are off by more than the matching
// takes without a word.
constexpr double kLargestPlateSkew = 10;

// The projection the axis types name: "TAN" of "RA---TAN" and "RA---TAN-SIP",
// with what follows it ("-SIP", or nothing); the frame's first axis along
// declination when `swapped`. Nothing for axes that are not right ascension
// and declination.
std::optional<std::string> CelestialProjection(const std::string (&ctype)[2], bool& swapped) {
  auto axis = [](const std::string& type, const char* name) {
    return type.size() >= 8 && type.compare(0, 4, name) == 0;
  };
  swapped = axis(ctype[0], "DEC-") && axis(ctype[1], "RA--");
  if (!swapped && !(axis(ctype[0], "RA--") && axis(ctype[1], "DEC-"))) return std::nullopt;
  const std::string a = ctype[0].substr(5), b = ctype[1].substr(5);
  if (a != b) return std::nullopt;
  return a;
}

// The native longitude of the celestial pole a tangent projection takes by
// default: 180 degrees, and 0 with the reference point on the north pole.
double DefaultLonpole(double referenceDec) { return referenceDec >= 90 ? 0 : 180; }

// The frame's tangent projection from its cards: CRVAL, CRPIX (0 where a
// card is missing, as FITS reads it), the matrix and the SIP distortion.
// Nothing when the header does not give all of them, or gives what the
// model does not read: another projection, TPV's distortion terms, another
// pole (`refused` then holds why).
std::optional<SkyModel> TangentProjection(const FitsLoadState& state, const FitsImage& image,
                                          std::string& refused) {
  refused.clear();
  if (!state.crval1Seen || !state.crval2Seen || !state.wcsMatrix) return std::nullopt;
  if (!state.crpixSeen[0] && !state.crpixSeen[1]) return std::nullopt;
  bool swapped = false;
  if (!state.ctype[0].empty() || !state.ctype[1].empty()) {
    const std::optional<std::string> projection = CelestialProjection(state.ctype, swapped);
    const std::string ctypes =
        "CTYPE1 = '" + state.ctype[0] + "', CTYPE2 = '" + state.ctype[1] + "'";
    if (projection == "TPV") {
      refused = ctypes + ": the distortion terms of TPV (PVi_j) are not read";
      return std::nullopt;
    }
    if (projection != "TAN" && projection != "TAN-SIP") {
      refused = ctypes +
                ": only the tangent projection (TAN) of right ascension and "
                "declination is read";
      return std::nullopt;
    }
  }
  std::optional<SipDistortion> distortion = SipDistortionFromCards(state.sipCards, refused);
  if (!refused.empty()) return std::nullopt;
  // Beside SIP terms, PVi_j cards are the same distortion in another
  // solver's form (as astropy takes them), left unread.
  if (!state.pvCard.empty() && !distortion) {
    refused = state.pvCard + ": distortion terms PVi_j are not read";
    return std::nullopt;
  }
  SkyModel model;
  if (distortion) model.distortion = std::make_shared<const SipDistortion>(*distortion);
  model.reference =
      swapped ? SkyPosition{state.crval2, state.crval1} : SkyPosition{state.crval1, state.crval2};
  model.refX = ZeroBasedFromFitsPixel(image.crpix1);
  model.refR = ZeroBasedFromFitsPixel(image.crpix2);
  const int a = swapped ? 2 : 0, b = swapped ? 0 : 2;
  model.cd[0] = state.cd[a], model.cd[1] = state.cd[a + 1];
  model.cd[2] = state.cd[b], model.cd[3] = state.cd[b + 1];
  if (!model.Valid()) {
    refused = "CRVAL2 = " + std::to_string(state.crval2) + " is no declination";
    return std::nullopt;
  }
  // The model turns the sky about the reference point as LONPOLE 180 does.
  const double dec = model.reference.dec;
  const double lonpole = state.lonpole.value_or(DefaultLonpole(dec));
  if (lonpole != 180) {
    char text[120];
    if (state.lonpole) {
      std::snprintf(text, sizeof text, "LONPOLE = %.15g", lonpole);
    } else {
      std::snprintf(text, sizeof text, "CRVAL%d = %.15g (the pole) gives LONPOLE 0",
                    swapped ? 1 : 2, dec);
    }
    refused = std::string(text) + ": only LONPOLE 180 is read";
    return std::nullopt;
  }
  return model;
}

}  // namespace

// Knowns of the camera and the telescope: orientation, plate scale, pixel
// size and focal length from what the header gave and from the settings.
void FitsImage::DeriveScaleAndOrientation(detail::FitsLoadState& state, FitsLoadSettings& settings,
                                          const std::string& path) {
  knownObjectX = knownObjectY = knownObjectRate = knownObjectAngle = 0;
  knownObjectShown = 0;
  const bool sbig = instrument.rfind("SBIG ST-8", 0) == 0;
  if (sbig && focalLength == 0 && scaleX == 0 && settings.focalLengthMm > 0) {
    focalLength = settings.focalLengthMm;
    scaleX = 206.265 / focalLength * pixelSizeX;
    scaleY = 206.265 / focalLength * pixelSizeY;
  }
  const double headerAngle = positionAngle;
  if (settings.mirrorEastRight == 1) positionAngle = -positionAngle;
  if (settings.flipNorthDown == 1) positionAngle = -positionAngle;

  // The frame's linear WCS in the precedence of the FITS standard: the CD
  // matrix; else diag(CDELT1, CDELT2) times the PC matrix; else
  // diag(CDELT1, CDELT2) turned by CROTA2 (or, without it, by the header's
  // angle, which holds -CROTA1 or the position angle), so that every
  // description of one sky reads the same.
  double* cd = state.cd;
  cd[0] = cd1_1, cd[1] = cd1_2, cd[2] = cd2_1, cd[3] = cd2_2;
  if (cd[0] * cd[3] - cd[1] * cd[2] == 0 && state.pcSeen) {
    const double c1 = state.cdelt1 != 0 ? state.cdelt1 : 1.0;
    const double c2 = state.cdelt2 != 0 ? state.cdelt2 : 1.0;
    cd[0] = c1 * state.pc[0], cd[1] = c1 * state.pc[1];
    cd[2] = c2 * state.pc[2], cd[3] = c2 * state.pc[3];
  } else if (cd[0] * cd[3] - cd[1] * cd[2] == 0 && state.cdelt1 != 0 && state.cdelt2 != 0) {
    const double r = (state.crota2Seen ? state.crota2 : -headerAngle) / kDegreesPerRadian;
    cd[0] = state.cdelt1 * std::cos(r), cd[1] = -state.cdelt2 * std::sin(r);
    cd[2] = state.cdelt1 * std::sin(r), cd[3] = state.cdelt2 * std::cos(r);
  }
  const double determinant = cd[0] * cd[3] - cd[1] * cd[2];
  state.wcsMatrix = determinant != 0 && std::isfinite(determinant);
  if (state.cdSeen && !state.wcsMatrix && !state.pcSeen &&
      !(state.cdelt1 != 0 && state.cdelt2 != 0)) {
    ShowMessage(path +
                "\n\n The CD matrix has no inverse (its two pixel axes lie on one line of "
                "the sky): the frame's world coordinates are not used ");
  }
  const bool cdMatrix = state.wcsMatrix;
  // A frame with its whole world coordinates is turned as its centre pixel
  // lies on the sky: with the reference pixel off the centre, north there
  // differs from north at the reference point.
  centreX = (width + 1) / 2;
  centreY = (height + 1) / 2;
  state.tangent = TangentProjection(state, *this, state.tangentRefused);
  double frame[4] = {cd[0], cd[1], cd[2], cd[3]};
  if (state.tangent) state.tangent->LocalMatrix(centreX, centreY, frame);
  if (cdMatrix) {
    const double* cd = frame;
    const double determinant = cd[0] * cd[3] - cd[1] * cd[2];
    // The sky runs (xi, eta) = CD (x, y). A frame seen the right way round
    // (east left with north up) has a negative determinant; one seen mirrored
    // a positive one. With m = -1 for a mirrored frame the matrix is
    // [[-m cos r, m sin r], [sin r, cos r]] diag(scaleX, scaleY): each
    // column, the sky step of one pixel along a row or up a column, gives r
    // whatever the two scales, and the two readings are averaged. A frame
    // turned more than 90 degrees is taken as flipped and mirrored (turned
    // by 180) plus what is left, so every sign case, and axes with exact
    // zeros, gives the turn the flags leave.
    const double m = determinant > 0 ? -1 : 1;
    const double alongRows = std::atan2(cd[2], -m * cd[0]);
    const double upColumns = std::atan2(m * cd[1], cd[3]);
    const double disagreement = std::remainder(alongRows - upColumns, 2 * M_PI);
    const double turn = upColumns + disagreement / 2;
    scaleX = std::hypot(cd[0], cd[2]) * 3600;
    scaleY = std::hypot(cd[1], cd[3]) * 3600;
    const bool flipped = std::cos(turn) < 0;
    const bool mirrored = (m < 0) != flipped;
    double p = std::remainder((flipped ? turn - M_PI : turn) * kDegreesPerRadian, 360.0);
    if (p == -180) p = 180;
    // Axes not square to each other (unequal CDELT rows turned by a PC
    // matrix give 0.7 degrees for scales 2 % apart turned 20 degrees) have
    // the mean of their turns; a frame placed by its world coordinates
    // keeps the whole matrix, one placed by its plate only the mean.
    state.skewDegrees = disagreement * kDegreesPerRadian;
    positionAngle = p;
    // The signs in the form the orientation table reads them.
    state.xSign = mirrored ? +1 : -1;
    state.ySign = flipped ? -1 : +1;
  }

  // CDELT keeps its signs the other way round from the CD matrix (+1 for a
  // negative CDELT1, the usual east-left sky). Without a CD matrix the frame
  // is diag(CDELT1, CDELT2) turned by CROTA2, so with the signs turned to the
  // matrix's the same geometry gets the same flip and mirror, and the centre
  // moves from the reference pixel the right way.
  if (!cdMatrix && state.xSign != 0 && state.ySign != 0) {
    state.xSign = -state.xSign;
    state.ySign = -state.ySign;
  }

  int& flip = settings.flipNorthDown;
  int& mirror = settings.mirrorEastRight;
  if (settings.defaultOrientation == 1) {
    const int xs = state.xSign, ys = state.ySign;
    if (xs != 0 && ys != 0) {
      if (xs == -1 && ys == 1)
        flip = 0, mirror = 0;
      else if (xs == -1 && ys == -1)
        flip = 1, mirror = 0;
      else if (xs == 1 && ys == 1)
        flip = 0, mirror = 1;
      else
        flip = 1, mirror = 1;
      // CROTA2 turns the sky the other way in a frame seen mirrored (both
      // CDELT of one sign); the CD matrix's angle already holds it. The
      // header's angle is taken as read: the flags it was turned by above
      // are the previous image's, just replaced.
      if (!cdMatrix) positionAngle = xs == ys ? -headerAngle : headerAngle;
    }
    flipX = flip;
    flipY = mirror;
  } else {
    if (settings.forceRotation) positionAngle = settings.forcedRotation;
    flipX = flip == 1 ? 1 : 0;
    flipY = mirror == 1 ? 1 : 0;
  }
  rotation = positionAngle;

  if (scaleX == 0 && pixelSizeX == 0) {
    if (focalLength <= 0) focalLength = 2000;
    ShowMessage(path + "\n\n Pixel sixe not found will use the default value ");
    scaleX = scaleY = 1;
    pixelSizeX = pixelSizeY = focalLength / 206.265;
  }
  if (settings.forcePixelSize) scaleX = scaleY = settings.forcedPixelSize;
  drawFlipX = flip;
  drawFlipY = mirror;
  if (scaleX == 0 && pixelSizeX > 0 && focalLength == 0 && settings.focalLengthMm > 0) {
    focalLength = settings.focalLengthMm;
    scaleX = 206.265 / focalLength * pixelSizeX;
    scaleY = 206.265 / focalLength * pixelSizeY;
  }
}

// Plate values completed from one another, the centre moved from the
// reference pixel, the equinox, the fallback centre and the MPC dates.
void FitsImage::SettleCentreAndDates(const detail::FitsLoadState& state,
                                     const FitsLoadSettings& settings, const std::string& path) {
  maxLevel = 0;
  pixelCount = width * height;
  centreX = (width + 1) / 2;
  centreY = (height + 1) / 2;

  {
    double& sx = scaleX;
    double& sy = scaleY;
    double& px = pixelSizeX;
    double& py = pixelSizeY;
    double& f = focalLength;
    const double pl = state.pltScale;
    if (sx == 0 && sy == 0 && pl > 0 && px > 0 && py > 0) {
      sx = pl / 1000 * px;
      sy = pl / 1000 * py;
    }
    if (sx > 0) {
      if (px == 0 && f == 0) px = 9;
      if (px > 0) f = px * 206.265 / sx;
    }
    if (sx == 0 && px > 0 && f > 0) sx = 206.265 / f * px;
    if (sy == 0 && py > 0 && f > 0) sy = 206.265 / f * py;
    if (sx == 0 && px > 0 && f == 0) sx = 2;
    if (sy == 0 && py > 0 && f == 0) sy = 2;
    if (px == 0 && sx > 0 && f > 0) px = sx * f / 206.265;
    if (py == 0 && sy > 0 && f > 0) py = sy * f / 206.265;
    if (px != 0 && sx != 0) f = px * 206.265 / sx;
  }
  widthCopy = width;
  heightCopy = height;

  // A header whose only centre is its world coordinates (as a plate solver
  // leaves it) is placed by them, whatever the settings say; a centre card
  // (RA, OBJCTRA ...) keeps its place before them unless the settings put
  // the WCS first. A reference pixel of 0 is one like any other.
  const bool referencePixel = state.crpixSeen[0] || state.crpixSeen[1];
  const bool noCentreCard = raDeg == 0 && decDeg == 0 && raText.size() <= 1 && decText.size() <= 1;
  const bool onlyWcs =
      noCentreCard && state.crval1Seen && state.crval2Seen && state.wcsMatrix && referencePixel;
  if (onlyWcs) {
    raDeg = state.crval1;
    decDeg = state.crval2;
  }
  const bool fromWcs = (settings.useWcsForRaDec == 1 || onlyWcs) && referencePixel;
  if (fromWcs && !state.tangentRefused.empty()) {
    ShowMessage(path + "\n\n " + state.tangentRefused +
                ": the frame is placed by its centre and plate scale ");
  }
  UpdateCoordinateTexts();
  if (fromWcs && state.tangent) {
    // The centre pixel's sky through the frame's own projection, whatever
    // the order of the cards; the projection itself is the frame's sky
    // model while the orientation is the one it gives.
    const SkyPosition centre = state.tangent->PixelToSky(centreX, centreY);
    raDeg = centre.ra;
    decDeg = centre.dec;
    raText = FormatRaSexagesimal(raDeg);
    decText = FormatDecSexagesimal(decDeg);
    centreFromWorldCoordinates = true;
    if (settings.defaultOrientation == 1 && !settings.forceRotation && !settings.forcePixelSize) {
      worldCoordinates = state.tangent;
    }
  } else if (fromWcs && state.wcsMatrix) {
    // No complete tangent projection: the offset from the reference pixel
    // turned and scaled by the matrix, on the plane at CRVAL.
    const double* cd = state.cd;
    const double px = FitsPixelFromZeroBased(centreX) - crpix1;
    const double py = FitsPixelFromZeroBased(centreY) - crpix2;
    const double xi = (cd[0] * px + cd[1] * py) / kDegreesPerRadian;
    const double eta = (cd[2] * px + cd[3] * py) / kDegreesPerRadian;
    const double ra0 = raDeg / kDegreesPerRadian, dec0 = decDeg / kDegreesPerRadian;
    const double across = std::cos(dec0) - eta * std::sin(dec0);
    double ra = (ra0 + std::atan2(xi, across)) * kDegreesPerRadian;
    ra = std::fmod(ra, 360.0);
    if (ra < 0) ra += 360;
    raDeg = ra;
    decDeg = std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, across)) *
             kDegreesPerRadian;
  } else if (fromWcs) {
    // Only the scale and the signs are known: the offset along the axes.
    const double dx = (ZeroBasedFromFitsPixel(crpix1) - centreX) * scaleX / 3600;
    const double dy = (ZeroBasedFromFitsPixel(crpix2) - centreY) * scaleX / 3600;
    decDeg -= dy * state.ySign;
    const double cosDec = std::cos(decDeg / kDegreesPerRadian);
    if (std::fabs(cosDec) > 1e-12) raDeg -= dx / cosDec * state.xSign;
  }
  if (!fromWcs && referencePixel && state.tangent) {
    centreByOwnWorldCoordinates = state.tangent->PixelToSky(centreX, centreY);
  }
  if (!worldCoordinates && state.wcsMatrix && std::fabs(state.skewDegrees) > kLargestPlateSkew) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "\n\n The pixel axes of the world coordinates are skewed by %.1f degrees: "
                  "the frame's plate holds only their mean turn, %.1f degrees ",
                  state.skewDegrees, positionAngle);
    ShowMessage(path + text);
  }
  UpdateCoordinateTexts();

  if (equinox != 2000) {
    char question[128];
    std::snprintf(question, sizeof question,
                  "The coordinate Epoch is J%8.3f you want to correct it to J2000 ?", equinox);
    if (ShowMessage(question, platform::Buttons::YesNo, platform::Icon::Question) ==
        platform::Answer::Yes) {
      const double n = equinox - 2000;
      const double alpha = raDeg / 57.2957795130823;
      const double delta = decDeg / 57.2957795130823;
      const double dDec = -std::cos(alpha) * 20.04 * n / 3600;
      const double dRa = -(std::tan(delta) * std::sin(alpha) * 1.336 + 3.075) * 15 * n / 3600;
      decDeg += dDec;
      raDeg += dRa;
      if (worldCoordinates) {
        worldCoordinates->reference.ra += dRa;
        worldCoordinates->reference.dec += dDec;
      }
      UpdateCoordinateTexts();
    }
  }
  raTextAtLoad = raWorkText;
  decTextAtLoad = decWorkText;
  skyScale = scaleX;
  if (raDeg == 0 && decDeg == 0) ReadDefaultGaiaCentre();

  UpdateMpcDates();
  // A middle of the exposure past the year 9999 has no place in the
  // report's date columns: the date is refused as a missing one is.
  if (!mpcDate.empty() && !MpcDateFitsItsColumns(mpcDate)) {
    ShowMessage(" Warning !!  DATE error  ");
    dateObs = lastParsedDate = "2000-01-01";
    headerStatesDate = false;
    dateFromFileDate = startFromFileDate = false;
    UpdateMpcDates();
  }
  TakeObservationTimeAsInHeader();
}

void FitsImage::ReadDefaultGaiaCentre() {
  auto bytes = platform::ReadWholeFile(directory + "default.gaia", common::kStarListFileLimit);
  if (!bytes) return;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < 2 && at < bytes->size()) {
    std::size_t end = bytes->find('\n', at);
    if (end == std::string::npos) end = bytes->size();
    std::string line = bytes->substr(at, std::min<std::size_t>(end - at, 499));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.size() < 2 || lines[1].find("enter", 1) == std::string::npos) return;
  const std::string ra = Sub(lines[1], 12, 14);
  const std::string dec = Sub(lines[1], 28, 12);
  double raValue = 0;
  try {
    raValue = ParseRaText(ra);
  } catch (const TextArgumentError&) {
    return;  // a line too short to hold a centre
  }
  raText = ra;
  decText = dec;
  raDeg = raValue;
  decDeg = ParseDecFixedColumns(decText);
  UpdateCoordinateTexts();
  raTextAtLoad = raWorkText;
  decTextAtLoad = decWorkText;
}

}  // namespace velmora::image
