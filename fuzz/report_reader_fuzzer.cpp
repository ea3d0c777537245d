// The extractor's reading of an image's MPC observation file (part 1) and
// its merge of the best measures into a report file's bytes (part 2).
#include <optional>

#include "fuzz/fuzz_input.h"
#include "pipeline/best_measures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::pipeline;
  const std::vector<std::string> parts =
      velmora::fuzz::SplitParts(velmora::fuzz::AsText(data, size), 2);
  std::optional<RecordError> error;
  const std::vector<std::string> best = SelectBestMeasures(parts[0], error);
  for (bool highPrecision : {false, true}) {
    ReportOptions options;
    options.observatoryCode = "X01";
    options.note = 'K';
    options.highPrecision = highPrecision;
    std::vector<std::string> records;
    for (const std::string& record : best) {
      TotalUncertainty(record);
      records.push_back(ReportRecord(record, options, highPrecision));
    }
    MergeReport(parts[1], records);
  }
  return 0;
}
