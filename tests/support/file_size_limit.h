// A nearly full disk for one action: the action runs in a child process
// whose files cannot grow beyond a byte limit (writes past it fail as they
// would on a full disk), so a test can check what is left on disk after a
// write that failed half-way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora::testing {

// Runs action in a forked child with every file limited to `limit` bytes;
// the child's result (true/false), or nothing when it did not end normally
// (a crash).
std::optional<bool> RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& action);

}  // namespace velmora::testing
