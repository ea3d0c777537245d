#include "app/headless/report_time_check.h"

#include <memory>
#include <optional>

#include "app/core/compressed_fits_name.h"
#include "app/core/fits_load_settings_from.h"
#include "common/file_limits.h"
#include "common/report_date.h"
#include "image/fits_data_unit.h"
#include "image/fits_image.h"
#include "image/object_list_file.h"
#include "pipeline/report_time_clash.h"
#include "pipeline/star_match_file.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"

namespace velmora::chain {
namespace {

// The frame's header alone: the data unit is left unread.
class HeaderOnly : public image::DataUnitReader {
 public:
  bool Read(image::FitsImage&, std::FILE*, std::uint64_t, const std::string&,
            platform::ProgressScope&, const image::FitsLoadSettings&) override {
    return true;
  }
};

// Says nothing while the headers are read ahead: each image's reading in
// the run tells what its header holds, in its place. Every box takes its
// default button.
class Silenced {
 public:
  Silenced()
      : previous_(
            platform::InstallMessageService(std::make_unique<platform::ScriptedMessageService>())) {
  }
  ~Silenced() { platform::InstallMessageService(std::move(previous_)); }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;

 private:
  std::unique_ptr<platform::MessageService> previous_;
};

pipeline::ImageReportTime ReportTimeOf(const std::string& path,
                                       const app::SettingsRecord& settings) {
  // A compressed frame is measured as the frame it expands to, beside it.
  const std::string frame = app::IsCompressedFitsName(path) ? app::ExpandedFitsName(path) : path;
  const image::ImageFileName names = image::SplitImageFileName(frame);
  const std::string name = names.directory + names.baseName;
  pipeline::ImageReportTime time;
  time.image = name;
  image::FitsImage image;
  bool headerRead = false;
  if (platform::FileExists(frame)) {
    image::FitsLoadSettings loadSettings = app::FitsLoadSettingsFrom(settings);
    HeaderOnly headerOnly;
    headerRead = image.LoadFits(frame, loadSettings, &headerOnly);
  }
  time.ownTime = headerRead && image.KnowsDate() && image.KnowsStartTime();
  if (const std::optional<std::string> list =
          platform::ReadWholeFile(name + ".gaia", common::kStarListFileLimit)) {
    const std::vector<std::string> lines = pipeline::StarListLines(*list);
    const std::optional<std::string> dating = headerRead
                                                  ? pipeline::StarMatchExposureLine(lines, image)
                                                  : pipeline::CopiedExposureLine(lines);
    if (dating) time.date = common::ReportDateOfExposureLine(*dating).value_or("");
  }
  for (const image::ObjectListRow& row : image::ReadObjectList(name + ".xy").rows) {
    time.objects.push_back(row.name);
  }
  return time;
}

}  // namespace

std::vector<std::string> ReportTimeRefusals(const std::vector<std::string>& paths,
                                            const app::SettingsRecord& settings) {
  std::vector<pipeline::ImageReportTime> run;
  {
    const Silenced quiet;
    for (const std::string& path : paths) run.push_back(ReportTimeOf(path, settings));
  }
  std::vector<std::string> refusals(paths.size());
  for (const pipeline::ReportTimeClash& clash : pipeline::FindReportTimeClashes(run)) {
    const std::string text = pipeline::ReportTimeClashText(clash, run);
    // Every naming of a refused image is refused: none of its lines is given.
    for (std::size_t i : clash.namings) {
      refusals[i] += (refusals[i].empty() ? "" : " ") + text;
    }
  }
  return refusals;
}

}  // namespace velmora::chain
