// Default addresses of the outside services. Each client takes its address
// as an argument, so the settings can point it at a mirror and the tests at
// a local fixture; these are the values used when nothing else is given.
#pragma once

namespace velmora::catalog {

// Scheme and host of the ESA Gaia archive's TAP service (plain HTTP).
inline constexpr const char* kEsaGaiaArchiveAddress = "http://gea.esac.esa.int";
// Scheme and host of the JPL Horizons batch service.
inline constexpr const char* kHorizonsServiceAddress = "https://ssd.jpl.nasa.gov";
// Scheme and host of the JPL Scout service.
inline constexpr const char* kScoutServiceAddress = "https://ssd-api.jpl.nasa.gov";
// Pages only opened in the web browser: the Minor Planet Checker (plain
// HTTP), an ESO-style DSS image service ("/dss/dss/image") and an
// STScI-style DSS search service ("/cgi-bin/dss_search").
inline constexpr const char* kMinorPlanetCheckerAddress =
    "http://www.minorplanetcenter.net/cgi-bin/checkmp.cgi";
inline constexpr const char* kEsoDssServiceAddress = "http://archive.eso.org";
inline constexpr const char* kStsciDssServiceAddress = "https://archive.stsci.edu";

}  // namespace velmora::catalog
