// Requests for Digitized Sky Survey images of an image's field, handed to
// the web browser (the program downloads nothing itself): the ESO form
// (a gzip-compressed FITS download) and the STScI form (a GIF view). The
// centre texts and sizes go in percent-encoded.
#pragma once

#include <string>

#include "catalog/service_addresses.h"
#include "image/fits_image.h"

namespace velmora::catalog {

struct SkySurveyServices {
  std::string eso = kEsoDssServiceAddress;
  std::string stsci = kStsciDssServiceAddress;
};

// Which dialog button asked for the image.
enum SkySurveyChoice : int { kSurveyExit = 0, kSurveyView = 1, kSurveyViewHd = 2, kSurveySave = 3 };

// The request of a choice: kSurveySave the ESO download, any other the
// STScI view.
std::string BuildSkySurveyRequest(int choice, const std::string& raText, const std::string& decText,
                                  const std::string& widthText, const std::string& heightText,
                                  const SkySurveyServices& services = {});

// Sizes the services take: both above 0 and at most 59.99 arcminutes.
bool SkySurveySizeValid(double widthArcmin, double heightArcmin);

// Proposed field size of an image ("%2.1f" arcminutes).
std::string SkySurveyWidthText(const image::FitsImage& image);
std::string SkySurveyHeightText(const image::FitsImage& image);

// The ESO request for an image's own centre texts and proposed size; survey
// 1 asks for DSS1, 2 for a DSS2 FITS download, any other value ends after
// the height.
std::string BuildSkySurveyUrl(const image::FitsImage& image, int survey,
                              const std::string& esoAddress = kEsoDssServiceAddress);

}  // namespace velmora::catalog
