// The status record shared by Gridfix's routines: each routine sets the
// status word (0 = success) and writes its messages, one line each, on the
// message unit. No routine stops the program.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

namespace velmora::reduction {

inline constexpr const char* kEol = "\r\n";

struct RoutineStatus {
  std::int32_t status = 0;
  std::ostream* unit = &std::cout;

  // " ***ROUTINE: text" as one line on the message unit.
  void Report(const std::string& routine, const std::string& text) const {
    *unit << " ***" << routine << ": " << text << kEol;
  }
};

}  // namespace velmora::reduction
