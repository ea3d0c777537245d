#include "tools/skygen/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace velmora::skygen {
namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

double Normalize180(double degrees) {
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped > 180.0) wrapped -= 360.0;
  if (wrapped <= -180.0) wrapped += 360.0;
  return wrapped;
}

// The header's time as the reader keeps it: hours, minutes and seconds with
// two decimals, cut (not rounded) from the three the header holds.
std::string ReaderTime(Instant instant) { return FormatTime(instant).substr(0, 11); }

// The reference pixel lies inside the frame, so both numbers are positive
// and take the plain form of the line.
std::string ChipLine(double x, double y) {
  return "chip" + std::string(49, ' ') + Printf("%8.2f %8.2f\n", x, y);
}

// The reference pixel in the FITS convention: the first pixel is 1.
double ReferencePixelX(const Frame& frame) { return frame.plate.centreX + 1.0; }
double ReferencePixelY(const Frame& frame) { return frame.plate.centreY + 1.0; }

}  // namespace

ReaderOrientation OrientationOf(const Plate& plate) {
  ReaderOrientation orientation;
  double rotation = Normalize180(plate.rotation);
  orientation.flip = std::cos(rotation * kRadPerDeg) < 0.0;
  orientation.mirror = plate.mirror != orientation.flip;
  orientation.rotation = orientation.flip ? Normalize180(rotation - 180.0) : rotation;
  return orientation;
}

std::string FormatStarList(const FieldDescription& field, const Sky& sky, const Frame& frame,
                           const std::vector<Source>& sources) {
  const Plate& plate = frame.plate;
  std::string raText = FormatRa(frame.pointing.ra, ' ');
  std::string decText = FormatDec(frame.pointing.dec, ' ');
  std::string centreDecText = decText;
  if (centreDecText[0] == '+') centreDecText[0] = ' ';

  std::string list;
  list += Printf("Exposure      %s %s  %s\n", FormatDate(frame.start).c_str(),
                 ReaderTime(frame.start).c_str(), Printf("%05.1f", field.exposure).c_str());
  list += Printf("Center        %s  %s\n", raText.c_str(), centreDecText.c_str());
  list += Printf("Axis          %s  %s\n", raText.c_str(), decText.c_str());
  list += "camera" + std::string(47, ' ') + Printf("%8.2f %8.2f\n", plate.centreX, plate.centreY);
  // The list counts pixels from 0: the reference pixel one less than CRPIX.
  list += ChipLine(ReferencePixelX(frame) - 1.0, ReferencePixelY(frame) - 1.0);

  ReaderOrientation orientation = OrientationOf(plate);
  for (const Source& source : sources) {
    if (source.kind != Source::Kind::kStar) continue;
    const CatalogStar& star = sky.stars[source.index];
    // The extraction's prediction: the gnomonic projection about the
    // header's pointing (x towards the west, y towards the north), in pixels
    // of the plate scale, signs changed by the reader's flags, no rotation.
    auto standard = SkyToStandard(frame.pointing, source.sky);
    if (!standard) continue;
    double offsetX = -standard->xi * kArcsecPerRad / plate.scale;
    double offsetY = standard->eta * kArcsecPerRad / plate.scale;
    if (orientation.mirror) offsetX = -offsetX;
    if (orientation.flip) offsetY = -offsetY;
    std::string id =
        Printf("%019llu", static_cast<unsigned long long>(star.sourceId)).substr(6, 12);
    list += id + "  " + FormatRa(source.sky.ra, ' ') + "  " + FormatDec(source.sky.dec, ' ') +
            Printf("  %5.2f %4d ", star.magnitude, source.index + 1) +
            Printf("%8.2f %8.2f     (%5.2f)  (%5.2f) \n", plate.centreX + offsetX,
                   plate.centreY + offsetY, offsetX, offsetY);
  }
  return list;
}

std::string DesignationField(const std::string& name) {
  return name.size() <= 7 ? std::string(5, ' ') + name : name;
}

std::string FormatObjectList(const FieldDescription& field, const std::vector<Source>& sources) {
  std::string list;
  double width = std::max(2.0, std::round(2.0 * field.fwhm / field.scale * 10.0) / 10.0);
  for (const Source& source : sources) {
    if (source.kind != Source::Kind::kObject) continue;
    if (source.x < 0.0 || source.y < 0.0 || source.x > field.width - 1 ||
        source.y > field.height - 1) {
      continue;
    }
    double dx = source.endX - source.startX, dy = source.endY - source.startY;
    double trail = std::hypot(dx, dy);
    // A box is the same both ways round: the angle is kept in (-90, 90].
    double angle = trail > 0.0 ? std::atan2(dy, dx) / kRadPerDeg : 0.0;
    if (angle > 90.0) angle -= 180.0;
    if (angle <= -90.0) angle += 180.0;
    list += "'" + DesignationField(source.id) + "'" +
            Printf(" %7.2f  %7.2f  %3.1f  %3.1f  %3.1f \r\n", source.x, source.y, trail + width,
                   width, angle);
  }
  return list;
}

std::string FormatTruthTable(const FieldDescription& field, const Sky& sky, const Frame& frame,
                             const std::vector<Source>& sources) {
  const Plate& plate = frame.plate;
  ReaderOrientation orientation = OrientationOf(plate);
  double sigma = field.SigmaPixels();
  std::string table;
  table += "# synthetic frame " + frame.baseName + ".fit: true positions and fluxes\n";
  table += "# pixels are 0-based: the centre of the first pixel of the first row is (0, 0)\n";
  table += "# start_utc," + FormatIsoTime(frame.start) + "\n";
  table += "# middle_utc," + FormatIsoTime(frame.middle) + "\n";
  table += Printf("# middle_jd,%.9f\n", JulianDate(frame.middle));
  table += Printf("# exposure_s,%.3f\n", field.exposure);
  table +=
      Printf("# centre_ra_deg,%.9f\n# centre_dec_deg,%.9f\n", plate.centre.ra, plate.centre.dec);
  table += Printf("# centre_pixel,%.1f,%.1f\n", plate.centreX, plate.centreY);
  table += Printf("# scale_arcsec_per_pixel,%.6f\n", plate.scale);
  table += Printf("# rotation_deg,%.6f\n# mirror,%d\n", plate.rotation, plate.mirror ? 1 : 0);
  table += Printf("# reader_flip,%d\n# reader_mirror,%d\n# reader_rotation_deg,%.6f\n",
                  orientation.flip ? 1 : 0, orientation.mirror ? 1 : 0, orientation.rotation);
  table += Printf("# distortion,%s\n", plate.HasDistortion() ? "yes" : "no");
  table += Printf("# fwhm_pixels,%.4f\n# sigma_pixels,%.4f\n", field.fwhm / field.scale, sigma);
  table += Printf("# sky_adu,%.3f\n# bias_adu,%.3f\n# gain_e_per_adu,%.4f\n# read_noise_e,%.3f\n",
                  field.sky, field.bias, field.gain, field.readNoise);
  if (field.skyGradient != 0.0) {
    table += Printf("# sky_gradient_adu,%.3f,%.3f\n", field.skyGradient, field.skyGradientAngle);
  }
  table +=
      Printf("# zero_point_mag,%.4f\n# saturation_adu,%.1f\n", field.zeroPoint, field.saturation);
  table +=
      "kind,id,number,x,y,ra_deg,dec_deg,ra,dec,mag,flux_adu,peak_adu,saturated,"
      "start_x,start_y,end_x,end_y,pmra_mas_yr,pmdec_mas_yr,ra_j2016_deg,dec_j2016_deg\n";
  for (const Source& source : sources) {
    bool star = source.kind == Source::Kind::kStar;
    table +=
        Printf("%s,%s,%d,%.4f,%.4f,%.10f,%.10f,%s,%s,%.3f,%.3f,%.3f,%d,%.4f,%.4f,%.4f,%.4f,",
               star ? "star" : "object", source.id.c_str(), star ? source.index + 1 : 0, source.x,
               source.y, source.sky.ra, source.sky.dec, FormatRa(source.sky.ra).c_str(),
               FormatDec(source.sky.dec).c_str(), source.magnitude, source.flux, source.peak,
               source.saturated ? 1 : 0, source.startX, source.startY, source.endX, source.endY);
    if (star) {
      const CatalogStar& catalog = sky.stars[source.index];
      table += Printf("%.3f,%.3f,%.9f,%.9f\n", catalog.pmRa, catalog.pmDec, catalog.atEpoch2016.ra,
                      catalog.atEpoch2016.dec);
    } else {
      table += ",,,\n";
    }
  }
  for (const HotPixel& hot : sky.hotPixels) {
    SkyPosition where = plate.PixelToSky(hot.x, hot.y);
    table += Printf("hot,,0,%d,%d,%.9f,%.9f,%s,%s,,%.3f,%.3f,%d,%d,%d,%d,%d,,,,\n", hot.x, hot.y,
                    where.ra, where.dec, FormatRa(where.ra).c_str(), FormatDec(where.dec).c_str(),
                    hot.excess, hot.excess,
                    field.bias + field.SkyAt(hot.x, hot.y) + hot.excess >= field.saturation, hot.x,
                    hot.y, hot.x, hot.y);
  }
  return table;
}

FitsHeader BuildFrameHeader(const FieldDescription& field, const Frame& frame) {
  const Plate& plate = frame.plate;
  FitsHeader header;
  std::string object = field.objects.empty() ? field.name : field.objects.front().name;
  header.Text("OBJECT", object, "target");
  header.Text("TELESCOP", "Synthetic telescope", "");
  header.Text("INSTRUME", "Synthetic CCD", "");
  header.Text("IMAGETYP", "Light Frame", "");
  // The comments avoid the word the reader takes as "the time is the middle".
  header.Text("DATE-OBS", FormatIsoTime(frame.start), "UTC start of exposure");
  header.Text("TIME-OBS", FormatTime(frame.start), "UTC start of exposure");
  header.Real("EXPTIME", field.exposure, "%.3f", "exposure time, seconds");
  header.Real("XPIXSZ", field.pixelSize, "%.3f", "pixel width, micrometres");
  header.Real("YPIXSZ", field.pixelSize, "%.3f", "pixel height, micrometres");
  header.Integer("XBINNING", 1, "");
  header.Integer("YBINNING", 1, "");
  header.Real("FOCALLEN", field.pixelSize * 206.264806247 / field.scale, "%.3f",
              "focal length, millimetres");
  header.Real("EGAIN", field.gain, "%.4f", "electrons per ADU");
  header.Real("SATURATE", field.saturation, "%.1f", "saturation level, ADU");
  header.Text("OBJCTRA", FormatRa(frame.pointing.ra, ' '), "RA of the image centre");
  header.Text("OBJCTDEC", FormatDec(frame.pointing.dec, ' '), "Dec of the image centre");
  header.Real("EQUINOX", 2000.0, "%.1f", "");
  header.Text("CTYPE1", "RA---TAN", "gnomonic projection");
  header.Text("CTYPE2", "DEC--TAN", "gnomonic projection");
  header.Real("CRVAL1", frame.pointing.ra, "%.10f", "RA at the reference pixel, degrees");
  header.Real("CRVAL2", frame.pointing.dec, "%.10f", "Dec at the reference pixel, degrees");
  header.Real("CRPIX1", ReferencePixelX(frame), "%.3f", "reference pixel (first pixel is 1)");
  header.Real("CRPIX2", ReferencePixelY(frame), "%.3f", "reference pixel (first pixel is 1)");
  auto cd = plate.CdMatrix();
  header.Real("CD1_1", cd[0], "%.12E", "degrees per pixel");
  header.Real("CD1_2", cd[1], "%.12E", "degrees per pixel");
  header.Real("CD2_1", cd[2], "%.12E", "degrees per pixel");
  header.Real("CD2_2", cd[3], "%.12E", "degrees per pixel");
  header.Text("SWCREATE", "skygen", "synthetic sky generator");
  header.Comment("Synthetic image: every star and object is listed with its true");
  header.Comment("position and flux in the truth table beside this file.");
  if (plate.HasDistortion()) {
    header.Comment("The optics add a polynomial distortion that the CD matrix leaves out.");
  }
  return header;
}

}  // namespace velmora::skygen
