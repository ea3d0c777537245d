#include "catalog/sky_survey.h"

#include "catalog/text_format.h"
#include "platform/http/http_fetch.h"

namespace velmora::catalog {
namespace {

using platform::PercentEncodeValue;

// Every value is typed or comes from a header: each is percent-encoded, so a
// '+' stays a plus sign and an '&' or '#' cannot end or add a key.
std::string EsoQuery(const std::string& base, const std::string& ra, const std::string& dec,
                     const std::string& width, const std::string& height) {
  return base + "/dss/dss/image?ra=" + PercentEncodeValue(ra) + "&dec=" + PercentEncodeValue(dec) +
         "&equinox=J2000&x=" + PercentEncodeValue(width) + "&y=" + PercentEncodeValue(height);
}

}  // namespace

std::string BuildSkySurveyRequest(int choice, const std::string& raText, const std::string& decText,
                                  const std::string& widthText, const std::string& heightText,
                                  const SkySurveyServices& services) {
  if (choice == kSurveySave) {
    return EsoQuery(services.eso, raText, decText, widthText, heightText) +
           "&Sky-Survey=DSS2&mime-type=gz-fits";
  }
  return services.stsci + "/cgi-bin/dss_search?v=poss2ukstu_red&r=" + PercentEncodeValue(raText) +
         "&d=" + PercentEncodeValue(decText) + "&e=J2000&w=" + PercentEncodeValue(widthText) +
         "&h=" + PercentEncodeValue(heightText) + "&f=gif&c=none&fov=NONE&v3=180";
}

bool SkySurveySizeValid(double widthArcmin, double heightArcmin) {
  // Both sizes must be positive: two negative sizes would pass a test on
  // their product alone.
  return widthArcmin > 0 && heightArcmin > 0 && widthArcmin <= 59.99 && heightArcmin <= 59.99;
}

std::string SkySurveyWidthText(const image::FitsImage& image) {
  return Format("%2.1f", image.width * image.scaleX / 60);
}

std::string SkySurveyHeightText(const image::FitsImage& image) {
  return Format("%2.1f", image.height * image.scaleY / 60);
}

std::string BuildSkySurveyUrl(const image::FitsImage& image, int survey,
                              const std::string& esoAddress) {
  std::string url = EsoQuery(esoAddress, image.raText, image.decText, SkySurveyWidthText(image),
                             SkySurveyHeightText(image));
  if (survey == 1) url += "&Sky-Survey=DSS1";
  if (survey == 2) url += "&Sky-Survey=DSS2&mime-type=gz-fits";
  return url;
}

}  // namespace velmora::catalog
