// The whole numbers of the registry profile, each checked against its range
// where it is read. Values out of range are named in one message (the key,
// the value, the range and the default used) and replaced in the profile by
// their defaults, so that the message is not shown again.
#pragma once

#include <QSettings>
#include <string>
#include <vector>

#include "app/core/setting_ranges.h"

namespace velmora::app {

class ProfileReader {
 public:
  explicit ProfileReader(QSettings& profile) : profile_(profile) {}

  // The key's number in the profile's current group, or fallback.
  long long Number(const QString& key, long long low, long long high, long long fallback);

  // The message for what was out of range, when anything was.
  void ReportOutOfRange() const;

 private:
  QSettings& profile_;
  std::vector<OutOfRangeSetting> found_;
};

}  // namespace velmora::app
