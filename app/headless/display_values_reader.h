// velmora-chain's lean reading of a frame: the header as the desktop reads
// it, and the data unit straight into the 16-bit display values, with no
// float frame.
//
// What the chain writes depends on the frame only through the display
// values (the star finder works on them alone), so the record is read
// without its float pixels: the file's values are read twice, a band of
// rows at a time, first for the load statistics and then, scaled by the
// display convention, into the display buffer. The statistics and every
// display value are those the record's own reading gives (the same decoder
// and the same sums in the same order, image/fits_data_unit.h).
//
// The record so read has its display buffer and no pixels: whatever works
// on it must take the display values as they are (the star finder) and
// never scale them anew from the pixels.
#pragma once

#include <string>

#include "image/fits_data_unit.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"

namespace velmora::chain {

class DisplayValuesReader : public image::DataUnitReader {
 public:
  bool Read(image::FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
            const std::string& path, platform::ProgressScope& progress,
            const image::FitsLoadSettings& settings) override;
};

// The frame opened as the desktop's automatic processing opens it (the
// levels, statistics, selection and object list of OpenImageWithoutPicture),
// its data unit read into the display values alone. False, after the
// reader's message, when the file cannot be read.
bool OpenDisplayValues(image::FitsImage& image, const std::string& path,
                       image::FitsLoadSettings& settings);

}  // namespace velmora::chain
