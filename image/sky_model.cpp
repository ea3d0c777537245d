/*
 * Converts between pixels and sky with a tangent-plane model built from a reference pixel, a CD
 * matrix in degrees per pixel and a tangent point. When a SIP distortion is present, pixels first
 * pass through solvedPixels and then the forward polynomials. Sky to pixel runs the same steps
 * backwards. PixelMap composition carries a model onto moved pixels, the plate functions convert
 * between scales, turn and flip flags and a CD matrix, and FrameSkyModel lays the catalogue match
 * over the predicted model.
 */
#include "image/sky_model.h"

#include <cmath>

#include "image/fits_image.h"

namespace velmora::image {
namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;

double Determinant(const double m[4]) { return m[0] * m[3] - m[1] * m[2]; }

// The inverse of a 2 x 2 matrix with a determinant other than 0.
void Inverse(const double m[4], double out[4]) {
  const double d = Determinant(m);
  out[0] = m[3] / d;
  out[1] = -m[1] / d;
  out[2] = -m[2] / d;
  out[3] = m[0] / d;
}

// Standard coordinates (degrees) of (ra, dec) on the plane touching the sky
// at `reference`; nothing on the far half of the sky.
std::optional<PixelPosition> Standard(const SkyPosition& reference, double ra, double dec) {
  const double a0 = reference.ra * kRadiansPerDegree, d0 = reference.dec * kRadiansPerDegree;
  const double a = ra * kRadiansPerDegree, d = dec * kRadiansPerDegree;
  const double cosD = std::cos(d), sinD = std::sin(d);
  const double cosD0 = std::cos(d0), sinD0 = std::sin(d0);
  const double cosDa = std::cos(a - a0);
  const double q = sinD * sinD0 + cosD * cosD0 * cosDa;
  // q is the cosine of the angle from the reference; at q of 0 or below the point is 90 degrees or
  // more away and has no place on the plane, and a NaN q fails too.
  if (!(q > 0)) return std::nullopt;
  const double xi = cosD * std::sin(a - a0) / q;
  const double eta = (sinD * cosD0 - cosD * sinD0 * cosDa) / q;
  return PixelPosition{xi / kRadiansPerDegree, eta / kRadiansPerDegree};
}

// The sky of the standard coordinates (xi, eta), degrees, about `reference`.
SkyPosition FromStandard(const SkyPosition& reference, double xiDegrees, double etaDegrees) {
  const double xi = xiDegrees * kRadiansPerDegree, eta = etaDegrees * kRadiansPerDegree;
  const double d0 = reference.dec * kRadiansPerDegree;
  const double across = std::cos(d0) - eta * std::sin(d0);
  SkyPosition sky;
  // fmod keeps the sign of its first argument, so a sum of -5 stays -5 and the next line lifts it
  // to 355, while 365 gives 5.
  sky.ra = std::fmod(reference.ra + std::atan2(xi, across) / kRadiansPerDegree, 360.0);
  if (sky.ra < 0) sky.ra += 360.0;
  sky.dec =
      std::atan2(std::sin(d0) + eta * std::cos(d0), std::hypot(xi, across)) / kRadiansPerDegree;
  return sky;
}

}  // namespace

PixelMap PixelMap::Inverse() const {
  PixelMap back;
  velmora::image::Inverse(m, back.m);
  // For p' = M p + o the inverse is p = M^-1 p' - M^-1 o; the offset is that second term.
  back.offset[0] = -(back.m[0] * offset[0] + back.m[1] * offset[1]);
  back.offset[1] = -(back.m[2] * offset[0] + back.m[3] * offset[1]);
  return back;
}

PixelMap PixelMap::After(const PixelMap& first) const {
  PixelMap both;
  // The result maps p to this(first(p)): its matrix is the product of the two matrices, and its
  // offset is this map applied to first's offset.
  both.m[0] = m[0] * first.m[0] + m[1] * first.m[2];
  both.m[1] = m[0] * first.m[1] + m[1] * first.m[3];
  both.m[2] = m[2] * first.m[0] + m[3] * first.m[2];
  both.m[3] = m[2] * first.m[1] + m[3] * first.m[3];
  const PixelPosition offset = (*this)({first.offset[0], first.offset[1]});
  both.offset[0] = offset.x;
  both.offset[1] = offset.r;
  return both;
}

bool SkyModel::Valid() const {
  const double d = Determinant(cd);
  return d != 0 && std::isfinite(d) && std::isfinite(reference.ra) &&
         std::isfinite(reference.dec) && std::fabs(reference.dec) <= 90 && std::isfinite(refX) &&
         std::isfinite(refR);
}

SkyPosition SkyModel::PixelToSky(double x, double r) const {
  if (distortion) {
    // The pixel is first carried by solvedPixels onto the pixels the polynomials were fitted on,
    // then corrected by the forward SIP before the CD matrix.
    const PixelPosition solved = solvedPixels({x, r});
    const SipOffset d = distortion->Forward(solved.x - refX, solved.r - refR);
    return FromStandard(reference, cd[0] * d.u + cd[1] * d.v, cd[2] * d.u + cd[3] * d.v);
  }
  const double dx = x - refX, dr = r - refR;
  return FromStandard(reference, cd[0] * dx + cd[1] * dr, cd[2] * dx + cd[3] * dr);
}

std::optional<PixelPosition> SkyModel::SkyToPixel(double ra, double dec) const {
  const std::optional<PixelPosition> s = Standard(reference, ra, dec);
  if (!s) return std::nullopt;
  double inverse[4];
  Inverse(cd, inverse);
  // This is the reverse path: the CD inverse, then the SIP inverse, then the inverse of
  // solvedPixels back to this image's pixels. A SIP inversion that finds no point gives nothing.
  if (distortion) {
    const std::optional<SipOffset> d = distortion->Inverse(inverse[0] * s->x + inverse[1] * s->r,
                                                           inverse[2] * s->x + inverse[3] * s->r);
    if (!d) return std::nullopt;
    return solvedPixels.Inverse()({refX + d->u, refR + d->v});
  }
  return PixelPosition{refX + inverse[0] * s->x + inverse[1] * s->r,
                       refR + inverse[2] * s->x + inverse[3] * s->r};
}

// The moved model at map(p) gives the sky this model gives at p.
SkyModel SkyModel::Followed(const PixelMap& map) const {
  SkyModel moved = *this;
  if (distortion) {
    // The polynomials stay on the pixels they were fitted on.
    moved.solvedPixels = solvedPixels.After(map.Inverse());
    return moved;
  }
  // Without distortion, the map is folded into the reference pixel and the CD matrix. Multiplying
  // cd by the inverse of map's matrix turns offsets measured after the map back into the old ones.
  const PixelPosition ref = map({refX, refR});
  moved.refX = ref.x;
  moved.refR = ref.r;
  double inverse[4];
  Inverse(map.m, inverse);
  moved.cd[0] = cd[0] * inverse[0] + cd[1] * inverse[2];
  moved.cd[1] = cd[0] * inverse[1] + cd[1] * inverse[3];
  moved.cd[2] = cd[2] * inverse[0] + cd[3] * inverse[2];
  moved.cd[3] = cd[2] * inverse[1] + cd[3] * inverse[3];
  return moved;
}

void SkyModel::LocalMatrix(double x, double r, double out[4]) const {
  // The plane touching the sky at the pixel, differentiated over a step of
  // one pixel each way: the projection's curvature over a pixel is far
  // below what the numbers carry.
  const SkyPosition here = PixelToSky(x, r);
  auto standard = [&](double px, double pr) {
    const SkyPosition sky = PixelToSky(px, pr);
    return Standard(here, sky.ra, sky.dec).value_or(PixelPosition{});
  };
  // These are central differences of one pixel each way: out[0] and out[2] are the plane's steps
  // per column, and out[1] and out[3] its steps per row.
  const PixelPosition right = standard(x + 1, r), left = standard(x - 1, r);
  const PixelPosition up = standard(x, r + 1), down = standard(x, r - 1);
  out[0] = (right.x - left.x) / 2;
  out[2] = (right.r - left.r) / 2;
  out[1] = (up.x - down.x) / 2;
  out[3] = (up.r - down.r) / 2;
}

SkyModel PlateSkyModel(SkyPosition centre, double x, double r, double scaleX, double scaleY,
                       double turnDegrees, int flip, int mirror) {
  const double t = turnDegrees * kRadiansPerDegree;
  const double c = std::cos(t), s = std::sin(t);
  const double sx = scaleX / 3600, sy = scaleY / 3600;
  // A frame seen the right way round has east to the left: a step along a
  // row goes west. Mirrored columns turn that, flipped rows turn north.
  const double east = mirror == 1 ? 1 : -1;
  const double north = flip == 1 ? -1 : 1;
  SkyModel model;
  model.reference = centre;
  model.refX = x;
  model.refR = r;
  // At turn 0 with 1 arcsecond scales and neither flag set, cd is (-1/3600, 0, 0, 1/3600): x + 1
  // moves one arcsecond west and r + 1 one arcsecond north.
  model.cd[0] = east * c * sx;
  model.cd[1] = -east * s * sy;
  model.cd[2] = north * s * sx;
  model.cd[3] = north * c * sy;
  return model;
}

PlateOfMatrix PlateNearestTo(const double cd[4], int flip, int mirror) {
  const double east = mirror == 1 ? 1 : -1;
  const double north = flip == 1 ? -1 : 1;
  // The matrix without its flip and mirror: the turn times the scales.
  const double m[4] = {east * cd[0] * 3600, east * cd[1] * 3600, north * cd[2] * 3600,
                       north * cd[3] * 3600};
  // These are the turns of the row axis and the column axis. A pure turn t gives t for both and a
  // skew of 0, and the reported turn is their mean. The two hypot calls then give back scaleX and
  // scaleY.
  const double alongRows = std::atan2(m[2], m[0]);
  const double upColumns = std::atan2(-m[1], m[3]);
  const double skew = std::remainder(alongRows - upColumns, 2 * M_PI);
  PlateOfMatrix plate;
  plate.turnDegrees = std::remainder((upColumns + skew / 2) / kRadiansPerDegree, 360.0);
  // remainder can return -180 for a half turn, so it is reported as 180, keeping the range at
  // (-180, 180].
  if (plate.turnDegrees == -180) plate.turnDegrees = 180;
  plate.scaleX = std::hypot(m[0], m[2]);
  plate.scaleY = std::hypot(m[1], m[3]);
  plate.skewDegrees = skew / kRadiansPerDegree;
  return plate;
}

SkyModel PredictionSkyModel(const FitsImage& image) {
  // Coordinates stored on the image take precedence. Otherwise a plate model is built from the
  // image's fields, with scaleY falling back to scaleX when it is not positive.
  if (image.worldCoordinates) return *image.worldCoordinates;
  const double scaleY = image.scaleY > 0 ? image.scaleY : image.scaleX;
  return PlateSkyModel({image.raDeg, image.decDeg}, image.centreX, image.centreY, image.scaleX,
                       scaleY, image.positionAngle, image.flipX, image.flipY);
}

double PredictionTurn(const FitsImage& image) {
  // With a stored model, the turn is read from its local matrix at the image centre, so that the
  // match rotation is measured against it.
  if (!image.worldCoordinates) return image.positionAngle;
  double local[4];
  image.worldCoordinates->LocalMatrix(image.centreX, image.centreY, local);
  return PlateNearestTo(local, image.flipX, image.flipY).turnDegrees;
}

SkyModel FrameSkyModel(const FitsImage& image) {
  const SkyModel prediction = PredictionSkyModel(image);
  // The match lays the predictions p onto the stars found on the frame:
  // c + shift + (1 - scale error) R(-turn) (p - c), about the centre c.
  const double k = 1 - image.matchScaleError;
  const double turn = (image.rotation - PredictionTurn(image)) * kRadiansPerDegree;
  if (image.matchShiftX == 0 && image.matchShiftY == 0 && k == 1 && turn == 0) return prediction;
  // A k of 0 or below would make the map singular or reversed, so the prediction is kept.
  if (!(k > 0)) return prediction;
  const double c = std::cos(turn), s = std::sin(turn);
  PixelMap match;
  // This is R(-turn) scaled by k. The offset makes the map take the centre to the centre plus the
  // shift, since M c + offset = c + shift.
  match.m[0] = k * c;
  match.m[1] = k * s;
  match.m[2] = -k * s;
  match.m[3] = k * c;
  match.offset[0] =
      image.centreX + image.matchShiftX - (match.m[0] * image.centreX + match.m[1] * image.centreY);
  match.offset[1] =
      image.centreY + image.matchShiftY - (match.m[2] * image.centreX + match.m[3] * image.centreY);
  return prediction.Followed(match);
}

SkyPosition SkyOfPixel(const FitsImage& image, double x, double r) {
  return FrameSkyModel(image).PixelToSky(x, r);
}

}  // namespace velmora::image
