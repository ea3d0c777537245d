// FITS files of more than one unit, made by the tests themselves: an image
// followed by a source table and a mask, and an image in the first
// extension behind a primary header without data, as archives and pipelines
// write them.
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

// A primary header without data (with the observation's cards, as archives
// keep them), the image as extension 1 (EXTNAME SCI), then the source table.
inline std::string ImageInFirstExtension(int bitpix, int width, int height,
                                         const std::vector<std::string>& primaryCards,
                                         const std::vector<std::string>& imageCards,
                                         const std::string& data) {
  std::vector<std::string> primary = {NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "8"),
                                      NumberCard("NAXIS", "0"), NumberCard("EXTEND", "T")};
  primary.insert(primary.end(), primaryCards.begin(), primaryCards.end());
  std::vector<std::string> image = {TextCard("XTENSION", "IMAGE", "image extension"),
                                    NumberCard("BITPIX", std::to_string(bitpix)),
                                    NumberCard("NAXIS", "2"),
                                    NumberCard("NAXIS1", std::to_string(width)),
                                    NumberCard("NAXIS2", std::to_string(height)),
                                    NumberCard("PCOUNT", "0"),
                                    NumberCard("GCOUNT", "1"),
                                    TextCard("EXTNAME", "SCI")};
  image.insert(image.end(), imageCards.begin(), imageCards.end());
  return Header(primary) + Header(image) + PadBlock(data, '\0') + SourceTableUnit();
}

}  // namespace velmora::testing
