#include "app/core/compressed_fits_name.h"

#include <cctype>

#include "image/fits_image.h"

namespace velmora::app {
namespace {

// The extension of the file name itself: a dot in a folder name is none.
std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  return path.substr(dot + 1);
}

}  // namespace

bool IsCompressedFitsName(const std::string& windowsPath) {
  const std::string extension = ExtensionOf(windowsPath);
  return extension.size() == 2 && std::tolower(static_cast<unsigned char>(extension[0])) == 'f' &&
         std::tolower(static_cast<unsigned char>(extension[1])) == 'z';
}

std::string ExpandedFitsName(const std::string& windowsPath) {
  std::string expanded = windowsPath;
  if (IsCompressedFitsName(expanded)) expanded.resize(expanded.size() - 3);
  if (image::FitsImage::ImageTypeFromExtension(ExtensionOf(expanded)) != image::kImageTypeFits) {
    expanded += ".fit";
  }
  return expanded;
}

}  // namespace velmora::app
