// A synthetic field reduced by one build, with what the reduction printed
// and the objects' true positions, for the tests of the plate solution.
#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"

namespace velmora::reduction::test_support {

struct Solved {
  InputTables tables;
  PlateSolution plate;
  std::string out;
  std::vector<synthetic::Sky> truth;
  std::string rest;  // what the answers left unread
};

inline Solved Solve(const synthetic::FieldSpec& spec, int order, const std::string& answers) {
  const synthetic::Field field = synthetic::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream in(answers);
  AnswerReader reader(in);
  Solved s;
  s.truth = field.objects;
  s.tables = ReadInput(field.text, build, out);
  s.plate = SolvePlate(s.tables, build, reader, out);
  s.out = out.str();
  s.rest.assign(std::istreambuf_iterator<char>(in), {});
  return s;
}

}  // namespace velmora::reduction::test_support
