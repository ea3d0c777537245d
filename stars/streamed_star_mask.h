// The star search's detection picture and mask made from a stream of a
// frame's display values, a band of rows at a time, for a frame that is
// never held whole (velmora-chain's search): each row takes the same
// filters in the same order as the image record's buffers take them
// (sky_noise.h, star_mask.h), from the rows around it as they were, and
// only the sky map's samples and the mask's kept pixels stay. A frame of
// 8192 x 8192 pixels is searched in about 10 MB of rows instead of its
// 128 MiB picture.
//
// Each step reads the rows around a row, so a band's last rows wait for
// the next band; the rows a round of bands needs are held, and the bands
// of a round run on several threads, each starting a few rows early so
// that it needs nothing of its neighbours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "image/level_grid.h"
#include "stars/sky_map.h"
#include "stars/sky_noise.h"
#include "stars/sparse_star_mask.h"

namespace velmora::stars {

// visit(firstRow, rows, values): `rows` whole rows of display values from
// firstRow on.
using DisplayRowVisit = std::function<void(int firstRow, int rows, const uint16_t* values)>;
// Hands the frame's display values to the visitor, every row once, from
// the first row to the last; false, after a message, when they could not
// all be read.
using DisplayRowStream = std::function<bool(const DisplayRowVisit& visit)>;

// What the streamed search keeps of a frame between its passes.
struct StreamedDetection {
  int width = 0, height = 0;
  DisplayRowStream rows;  // the frame's display values, read anew each time
  SkyNoise rawSky;        // of the display values (MeasureSkyNoise)
  SkyMap sky;             // of the detection picture, as MakeDetectionPicture keeps it
  SkyNoise frameSky;      // what MakeDetectionPicture answers
  // Rows a round of bands holds at most; 0 for about 8 MB of them. Any
  // number gives the same results.
  int roundRows = 0;
};

// The sky map MakeDetectionPicture measures, from the display values of a
// width x height frame whose own sky (MeasureSkyNoise) is rawSky: the hot
// pixels repaired and the picture smoothed row by row. Nothing when the
// stream fails.
std::optional<SkyMap> MeasureDetectionSky(int width, int height, const SkyNoise& rawSky,
                                          const DisplayRowStream& rows, int roundRows = 0);

// Sets the detection's sky and frameSky from its rows and rawSky; false
// when the stream fails.
bool MeasureDetectionSky(StreamedDetection& detection);

// The star mask CutStarMask leaves in the buffers of a record without a
// selection, from the same display values: the detection picture,
// everything outside the margin zeroed and its bright pixels repaired
// inside it, the pixels not above their level in `levels` zeroed as
// ZeroBelowLevels zeroes them, erosion and hole filling; kept sparsely.
// Nothing when the stream fails.
std::optional<SparseStarMask> CutSparseStarMask(int width, int height, const SkyNoise& rawSky,
                                                int margin, const image::LevelGrid& levels,
                                                const DisplayRowStream& rows, int roundRows = 0);

}  // namespace velmora::stars
