// Actions run in a forked child under a restriction the test itself must
// not live with, so that a test can check what is left on disk afterwards:
//  - a nearly full disk: files cannot grow beyond a byte limit, and a write
//    past it fails as it would on a full disk;
//  - file permissions that bind: the child loses the rights that let root
//    read and write past them (programs it starts lose them too), so a file
//    without read permission cannot be read even in a test run as root.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora::testing {

// The child's result (true/false), or nothing when it did not end normally
// (a crash) or the restriction could not be set up.
std::optional<bool> RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& action);
std::optional<bool> RunBoundByFilePermissions(const std::function<bool()>& action);

}  // namespace velmora::testing
