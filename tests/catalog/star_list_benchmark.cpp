// Time of turning a 15000-star GAIA answer into the catalog star list:
// the conversion alone (parse, proper motion, projection, formatting), with
// the atomic write of the list, and the whole download from a local fixture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "catalog/catalog_query.h"
#include "fixture_http_server.h"
#include "gaia_answer.h"
#include "platform/win_file.h"

using namespace velmora::catalog;
using namespace velmora::testing;

namespace {

// Built once on first use and then reused, so no benchmark times the building of the answer. The
// 15000 sources lie on a 120-by-125 grid 0.004 degrees apart around 187.5, 5.5: i % 120 - 60 spans
// -60 to 59, and i / 120 - 62 spans -62 to 62. Their ids are 7919 apart and G runs from 12 to
// 19.9.
const std::string& Answer() {
  static const std::string answer = [] {
    std::vector<GaiaSource> sources;
    for (int i = 0; i < 15000; ++i) {
      sources.push_back({std::to_string(2000000000000000000LL + i * 7919LL),
                         187.5 + (i % 120 - 60) * 0.004, 5.5 + (i / 120 - 62) * 0.004,
                         (i % 13) * 3.1 - 20, (i % 7) * 4.3 - 15, 12 + (i % 80) * 0.1});
    }
    return GaiaAnswer(sources);
  }();
  return answer;
}

CatalogQuery Query() {
  CatalogQuery query;
  query.centreRaText = "12:30:00.000";
  query.centreDecText = "+05:30:00.00";
  query.plateScale = 1.2;
  query.dateText = "2024-03-15";
  query.timeText = "22:10:00.00";
  return query;
}

// One file in a temporary subfolder, whose folder is created once; every iteration writes over it.
std::string ListPath() {
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / "velmora_star_list_bench";
    std::filesystem::create_directories(folder);
    return (folder / "bench.gaia").string();
  }();
  return path;
}

// Times BuildGaiaStarList alone; DoNotOptimize keeps the result from being thrown away.
void ConvertAnswer(benchmark::State& state) {
  CatalogQuery query = Query();
  for (auto _ : state) {
    std::string list, error;
    benchmark::DoNotOptimize(query.BuildGaiaStarList(Answer(), 1024, 1024, 3, list, error));
  }
}
BENCHMARK(ConvertAnswer)->Unit(benchmark::kMillisecond);

void ConvertAndWrite(benchmark::State& state) {
  CatalogQuery query = Query();
  for (auto _ : state) {
    std::string list, error;
    query.BuildGaiaStarList(Answer(), 1024, 1024, 3, list, error);
    // Adds the atomic write of the same list to the timed work.
    benchmark::DoNotOptimize(velmora::platform::WriteFileAtomic(ListPath(), list));
  }
}
BENCHMARK(ConvertAndWrite)->Unit(benchmark::kMillisecond);

void DownloadFromLocalFixture(benchmark::State& state) {
  // The server starts before the loop, so each iteration times one request, its conversion and the
  // write, without server start-up.
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.contentType = "text/csv";
    response.body = Answer();
    return response;
  });
  CatalogQuery query = Query();
  for (auto _ : state) {
    benchmark::DoNotOptimize(query.DownloadGaiaStarList(
        ListPath(), server.address() + "/tap-server/tap/sync", 1024, 1024, 3));
  }
}
BENCHMARK(DownloadFromLocalFixture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
