#include "tools/skygen/night.h"

#include <stdexcept>

#include "platform/win_file.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/outputs.h"
#include "tools/skygen/render.h"
#include "tools/skygen/sky.h"

namespace velmora::skygen {
namespace {

void Write(const std::filesystem::path& folder, const std::string& name, const std::string& bytes,
           std::vector<std::string>& written) {
  std::filesystem::path path = folder / name;
  if (!platform::WriteFileAtomic(path.string(), bytes)) {
    throw std::runtime_error("cannot write " + path.string());
  }
  written.push_back(name);
}

}  // namespace

std::vector<std::string> GenerateNight(const FieldDescription& field,
                                       const std::filesystem::path& folder) {
  std::filesystem::path target = std::filesystem::absolute(folder);
  if (!platform::CreateFolder(target.string())) {
    throw std::runtime_error("cannot create the folder " + target.string());
  }
  Sky sky = BuildSky(field);
  std::vector<std::string> written;
  for (const Frame& frame : sky.frames) {
    std::vector<Source> sources = PlaceSources(field, sky, frame);
    Image model = RenderModel(field, sources);
    Image image = ExposeFrame(field, sky, frame, model);
    Write(target, frame.baseName + ".fit",
          EncodeFits(BuildFrameHeader(field, frame), image, field.bitpix), written);
    Write(target, frame.baseName + ".gaia", FormatStarList(field, sky, frame, sources), written);
    Write(target, frame.baseName + ".xy", FormatObjectList(field, sources), written);
    Write(target, frame.baseName + ".truth.csv", FormatTruthTable(field, sky, frame, sources),
          written);
  }
  return written;
}

}  // namespace velmora::skygen
