// FITS files of more than one unit, made by the tests themselves: an image
// followed by a source table and a mask, and an image in the first
// extension behind a primary header without data or with a short vector of
// its own, as archives and pipelines write them.
#pragma once

#include <string>
#include <vector>

#include "tests/image/fits_fixture.h"

namespace velmora::testing {

// A binary table of three sources (x, y as 4-byte reals), EXTNAME SOURCES.
inline std::string SourceTableUnit() {
  const std::string header =
      Header({TextCard("XTENSION", "BINTABLE", "binary table"), NumberCard("BITPIX", "8"),
              NumberCard("NAXIS", "2"), NumberCard("NAXIS1", "8"), NumberCard("NAXIS2", "3"),
              NumberCard("PCOUNT", "0"), NumberCard("GCOUNT", "1"), NumberCard("TFIELDS", "2"),
              TextCard("TTYPE1", "X"), TextCard("TFORM1", "E"), TextCard("TTYPE2", "Y"),
              TextCard("TFORM2", "E"), TextCard("EXTNAME", "SOURCES")});
  return header + PadBlock(FloatData({10.5f, 20.25f, 33, 44, 55.75f, 66}), '\0');
}

// An 8-bit mask of width x height, EXTNAME MASK: 1 on the first column.
inline std::string MaskUnit(int width, int height) {
  std::string data(static_cast<std::size_t>(width) * height, '\0');
  for (int row = 0; row < height; ++row) data[static_cast<std::size_t>(row) * width] = 1;
  return Header({TextCard("XTENSION", "IMAGE", "image extension"), NumberCard("BITPIX", "8"),
                 NumberCard("NAXIS", "2"), NumberCard("NAXIS1", std::to_string(width)),
                 NumberCard("NAXIS2", std::to_string(height)), NumberCard("PCOUNT", "0"),
                 NumberCard("GCOUNT", "1"), TextCard("EXTNAME", "MASK")}) +
         PadBlock(data, '\0');
}

// A primary image with EXTEND, then the source table and the mask.
inline std::string ImageWithTableAndMask(int bitpix, int width, int height,
                                         std::vector<std::string> cards, const std::string& data) {
  cards.push_back(NumberCard("EXTEND", "T"));
  return ImageFile(bitpix, width, height, cards, data) + SourceTableUnit() +
         MaskUnit(width, height);
}

// The image as extension 1 (EXTNAME SCI) with its own cards.
inline std::string ImageExtensionUnit(int bitpix, int width, int height,
                                      const std::vector<std::string>& imageCards,
                                      const std::string& data) {
  std::vector<std::string> image = {TextCard("XTENSION", "IMAGE", "image extension"),
                                    NumberCard("BITPIX", std::to_string(bitpix)),
                                    NumberCard("NAXIS", "2"),
                                    NumberCard("NAXIS1", std::to_string(width)),
                                    NumberCard("NAXIS2", std::to_string(height)),
                                    NumberCard("PCOUNT", "0"),
                                    NumberCard("GCOUNT", "1"),
                                    TextCard("EXTNAME", "SCI")};
  image.insert(image.end(), imageCards.begin(), imageCards.end());
  return Header(image) + PadBlock(data, '\0');
}

// A primary header without data (with the observation's cards, as archives
// keep them), the image as extension 1 (EXTNAME SCI), then the source table.
inline std::string ImageInFirstExtension(int bitpix, int width, int height,
                                         const std::vector<std::string>& primaryCards,
                                         const std::vector<std::string>& imageCards,
                                         const std::string& data) {
  std::vector<std::string> primary = {NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "8"),
                                      NumberCard("NAXIS", "0"), NumberCard("EXTEND", "T")};
  primary.insert(primary.end(), primaryCards.begin(), primaryCards.end());
  return Header(primary) + ImageExtensionUnit(bitpix, width, height, imageCards, data) +
         SourceTableUnit();
}

// The ten 16-bit values a primary unit holds of its own before the image.
inline std::string PrimaryVectorData() {
  return PadBlock(Int16Data({3, -1, 250, 7, 32767, -32768, 0, 12, 99, 5}), '\0');
}

// A primary unit with data of its own (NAXIS = 1, the ten values above, and
// the observation's cards), the image as extension 1, then the source table.
inline std::string ImageBehindPrimaryData(int bitpix, int width, int height,
                                          const std::vector<std::string>& primaryCards,
                                          const std::string& data) {
  std::vector<std::string> primary = {NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "16"),
                                      NumberCard("NAXIS", "1"), NumberCard("NAXIS1", "10"),
                                      NumberCard("EXTEND", "T")};
  primary.insert(primary.end(), primaryCards.begin(), primaryCards.end());
  return Header(primary) + PrimaryVectorData() +
         ImageExtensionUnit(bitpix, width, height, {}, data) + SourceTableUnit();
}

}  // namespace velmora::testing
