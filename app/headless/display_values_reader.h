// velmora-chain's lean reading of a frame: the header as the desktop reads
// it, and the data unit streamed in bands of rows, never held whole: no
// float frame and no picture of display values.
//
// What the chain writes depends on the frame only through its display
// values, and those through the star search, which works on them as they
// stream by (stars/streamed_star_mask.h). The file's values are read first
// for the load statistics (keeping the values that tell the sky of the
// display values), then scaled by the display convention into display
// values, which are counted for the display statistics and streamed
// through the detection picture's filters for its sky map; the search
// reads them once more for its mask. The statistics, counts and every
// display value are those the record's own reading gives (the same decoder
// and the same sums in the same order, image/fits_data_unit.h).
//
// The record so read has neither pixels nor display values: whatever works
// on it must take its levels and found stars as they are.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/display_value_counts.h"
#include "image/fits_data_unit.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "stars/streamed_star_mask.h"

namespace velmora::chain {

class DisplayValuesReader : public image::DataUnitReader {
 public:
  bool Read(image::FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
            const std::string& path, platform::ProgressScope& progress,
            const image::FitsLoadSettings& settings) override;
  const std::vector<image::DisplayValueCounts::Entry>* CountedDisplayValues() const override {
    return &counted_;
  }
  // After a read: what the star search needs of the frame. Its rows are
  // read from the file the reader opened (the same file whatever becomes
  // of its path), with the image's header, which must outlive them.
  const stars::StreamedDetection& Detection() const { return detection_; }

 private:
  std::vector<image::DisplayValueCounts::Entry> counted_;
  stars::StreamedDetection detection_;
};

// The frame opened as the desktop's automatic processing opens it (the
// levels, statistics, selection and object list of OpenImageWithoutPicture),
// its data unit streamed; detection receives what the star search
// (app::AutomaticStarFindingOnStream) needs of it. False, after the
// reader's message, when the file cannot be read.
bool OpenDisplayValues(image::FitsImage& image, const std::string& path,
                       image::FitsLoadSettings& settings, stars::StreamedDetection& detection);

}  // namespace velmora::chain
