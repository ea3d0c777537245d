// Splits a loop over rows between worker threads. Large images are converted
// row block by row block on all cores; small ones stay on the calling
// thread. The function returns when every block is done, so callers see an
// ordinary loop. The bodies must not throw.
#pragma once

#include <functional>

namespace velmora::image {

// Calls body(first, last) for consecutive row ranges covering [0, rows);
// `rowWork` is the number of values per row, to keep small jobs inline.
void ForEachRowBlock(int rows, long long rowWork, const std::function<void(int, int)>& body);

}  // namespace velmora::image
