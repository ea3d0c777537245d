// The readers of the ephemeris services' answers: a Horizons batch answer
// and a Scout answer, each read for the ephemeris and for the position.
#include "catalog/ephemeris_client.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::catalog;
  const std::string answer = velmora::fuzz::AsText(data, size);
  velmora::fuzz::ClearMessages();
  EphemerisAnswer ephemeris;
  PositionAnswer position;
  ParseHorizonsEphemeris(answer, ephemeris);
  ParseHorizonsPosition(answer, position);
  ParseScoutEphemeris(answer, ephemeris);
  ParseScoutPosition(answer, position);
  return 0;
}
