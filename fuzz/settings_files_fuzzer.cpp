// The desktop program's readers of its own files: the settings file (part
// 1) and the centroid setup file (part 2).
#include "app/core/centroid_setup.h"
#include "app/core/settings_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 2);
  fuzz::WriteSandboxFile("pellucor.ini", parts[0]);
  fuzz::WriteSandboxFile("CODE/centroid.setup", parts[1]);
  fuzz::ClearMessages();
  app::SettingsRecord record;
  app::LoadSettingsFile("C:\\pellucor.ini", record);
  app::CentroidSetup setup;
  app::LoadCentroidSetup(setup);
  return 0;
}
