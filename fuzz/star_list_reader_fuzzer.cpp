// The matcher's reader of catalogue star lists: the GAIA list of an image
// (part 1) and a user's list in the ".coo" form (part 2).
#include <memory>

#include "fuzz/fuzz_input.h"
#include "stars/star_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 2);
  fuzz::WriteSandboxFile("img.gaia", parts[0]);
  fuzz::WriteSandboxFile("list.coo", parts[1]);
  fuzz::ClearMessages();
  // One matcher of each choice for the whole run: its work arrays are large.
  static const auto matcherFor = [](int choice) {
    auto matcher = std::make_unique<stars::StarMatcher>([choice] {
      stars::MatchSettings settings;
      settings.referenceCatalogId = choice;
      return settings;
    });
    matcher->AllocateWorkArrays();
    return matcher;
  };
  static const auto gaia = matcherFor(stars::kCatalogGaia);
  static const auto userList = matcherFor(stars::kCatalogUserList);
  gaia->LoadCatalogList("C:\\img", true);
  fuzz::Messages().QueueOpenFiles({"C:\\list.coo"});
  userList->LoadCatalogList("C:\\img", false);
  return 0;
}
