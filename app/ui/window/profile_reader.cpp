/*
 * Reads whole numbers from a QSettings profile through ProfileNumber and collects the rejected
 * ones in found_. Once reading is done, ReportOutOfRange names them all in one warning.
 */
#include "app/ui/window/profile_reader.h"

#include <optional>

#include "platform/message_service.h"

namespace velmora::app {

long long ProfileReader::Number(const QString& key, long long low, long long high,
                                long long fallback) {
  std::optional<std::string> text;
  // A missing key leaves text without a value, so ProfileNumber can tell an absent key from a
  // stored one.
  if (profile_.contains(key)) text = profile_.value(key).toString().toStdString();
  const std::size_t before = found_.size();
  const QString name = profile_.group().isEmpty() ? key : profile_.group() + "/" + key;
  const long long value = ProfileNumber(name.toStdString(), text, low, high, fallback, found_);
  // found_ grows only when this key is rejected. Writing fallback back into the profile keeps the
  // next start from reporting it again.
  if (found_.size() != before) profile_.setValue(key, fallback);
  return value;
}

void ProfileReader::ReportOutOfRange() const {
  if (found_.empty()) return;
  platform::ShowMessage(
      OutOfRangeMessage("the profile " + profile_.fileName().toStdString(), found_),
      platform::Buttons::Ok, platform::Icon::Warning);
}

}  // namespace velmora::app
