/*
 * Builds the header text as keyword lines "KEY text" ending in CR LF and writes it to the given
 * path. Both text builders share the same first six lines and differ only in where the NET line
 * comes from: the catalogue name field or the chosen reference catalogue. EnsureMpcHeaderFile
 * writes only when no file exists, while RewriteMpcHeaderFile always replaces the file.
 */
#include "app/core/mpc_header_file.h"

#include <optional>
#include <string_view>

#include "platform/win_file.h"

namespace velmora::app {
namespace {

std::string Line(std::string_view keyword, const std::string& text) {
  // Example: keyword "COD" and text "123" give "COD 123\r\n"; an empty text still gives the
  // keyword and its blank.
  return std::string(keyword) + " " + text + "\r\n";
}

std::string FirstSixLines(const SettingsRecord& record) {
  return Line("COD", record.observatoryCode.str()) + Line("OBS", record.observer.str()) +
         Line("MEA", record.measurer.str()) + Line("CON", record.contact.str()) +
         Line("TEL", record.telescope.str()) + Line("AC2", record.email.str());
}

}  // namespace

std::string MpcHeaderText(const SettingsRecord& record) {
  return FirstSixLines(record) + Line("NET", record.catalogName.str());
}

std::string MpcHeaderTextForCatalog(const SettingsRecord& record) {
  std::string text = FirstSixLines(record);
  // When CatalogNameFor answers nothing for the reference catalogue, the NET line is left out and
  // only the six lines remain.
  if (std::optional<std::string_view> name = CatalogNameFor(record.referenceCatalog)) {
    text += Line("NET", std::string(*name));
  }
  return text;
}

bool EnsureMpcHeaderFile(const std::string& path, const SettingsRecord& record) {
  // Only a missing file is written: one that exists but cannot be read just
  // now is the user's and is not replaced.
  if (platform::FileExists(path)) return true;
  return platform::WriteFileAtomic(path, MpcHeaderText(record));
}

bool RewriteMpcHeaderFile(const std::string& path, const SettingsRecord& record) {
  return platform::WriteFileAtomic(path, MpcHeaderTextForCatalog(record));
}

}  // namespace velmora::app
