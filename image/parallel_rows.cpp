/*
 * Runs body over [0, rows) in one inline call for one row, one core or under 2^18 values of work;
 * otherwise it splits the rows into contiguous blocks on up to eight cores. The calling thread
 * runs the first block and joins every helper before returning.
 */
#include "image/parallel_rows.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace velmora::image {

void ForEachRowBlock(int rows, long long rowWork, const std::function<void(int, int)>& body) {
  constexpr long long kInlineWork = 1 << 18;  // below this, threads cost more than they save
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const long long work = static_cast<long long>(rows) * rowWork;
  if (rows <= 1 || cores == 1 || work < kInlineWork) {
    if (rows > 0) body(0, rows);
    return;
  }
  const int blocks = static_cast<int>(std::min<long long>(cores, rows));
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(blocks - 1));
  // Ceiling division, so that blocks cover every row: 10 rows on 4 cores give 3 per block, with
  // [3,6), [6,9) and [9,10) on threads and [0,3) inline.
  const int perBlock = (rows + blocks - 1) / blocks;
  for (int first = perBlock; first < rows; first += perBlock) {
    workers.emplace_back(body, first, std::min(rows, first + perBlock));
  }
  body(0, std::min(rows, perBlock));
  for (std::thread& worker : workers) worker.join();
}

}  // namespace velmora::image
