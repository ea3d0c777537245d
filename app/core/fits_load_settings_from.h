// The FITS reader's settings from the program's settings record, and the
// values the reader learns that go back into it.
#pragma once

#include "app/core/settings_record.h"
#include "image/fits_load_settings.h"

namespace velmora::app {

image::FitsLoadSettings FitsLoadSettingsFrom(const SettingsRecord& record);
// The orientation the reader derived from the image's WCS.
void StoreLearntOrientation(const image::FitsLoadSettings& loaded, SettingsRecord& record);

}  // namespace velmora::app
