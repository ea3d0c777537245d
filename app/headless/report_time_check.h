// Before a velmora-chain run measures anything: the images of the run
// that would give one object the same report time as another image of
// the run. The reports keep one line per object and time, so of such
// images only the last one's line would stay (pipeline/report_time_clash.h).
#pragma once

#include <string>
#include <vector>

#include "app/core/settings_record.h"

namespace velmora::chain {

// For each image path of the run, why it is refused, naming the other
// images; empty for an image that may be measured. Each image is dated
// as its run will date it: by its catalogue star list's Exposure line, or
// by the frame's own date and time when the list has none.
std::vector<std::string> ReportTimeRefusals(const std::vector<std::string>& paths,
                                            const app::SettingsRecord& settings);

}  // namespace velmora::chain
