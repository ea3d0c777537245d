// The conversion of a GAIA TAP answer into a catalogue star list, for a
// whole answer and for one cut off by the connection.
#include "catalog/catalog_query.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string answer = fuzz::AsText(data, size);
  for (bool complete : {true, false}) {
    catalog::CatalogQuery query;
    query.dateText = "2024-03-15";
    query.timeText = "21:30:00.00";
    std::string list, error;
    query.BuildGaiaStarList(answer, 512, 512, 3, list, error, complete);
  }
  return 0;
}
