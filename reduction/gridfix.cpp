// The program frame: arguments, files, the error routine and the stop texts.
#include "reduction/gridfix.h"

#include <cerrno>
#include <istream>
#include <ostream>

#include "common/fixed_field.h"
#include "platform/win_file.h"

namespace velmora::reduction {

int RunGridfix(const BuildSettings& build, const std::vector<std::string>& args, std::istream& in,
               std::ostream& out, std::ostream& err) {
  out << kEol << build.banner << kEol << "Plate reduction with a polynomial of order "
      << build.order << " in x and y" << kEol;
  // A run that ends early leaves the results of an earlier run as they were
  // (a failed try of another plate order must not lose a good one); what
  // reads them on tells them from this run's by their time.
  try {
    // The first argument is the input; any further ones are not used.
    if (args.empty() || common::TrimRight(args[0]).empty()) {
      throw GridfixError(0, 0, "Usage: Gridfix" + std::to_string(build.order) + " name.ast");
    }
    const std::string input = common::TrimRight(args[0].substr(0, 80));
    const auto names = OutputNamesFor(input);
    // An argument without ".ast" gets names by the same rule, and "mpc" would
    // be its own MPC file: the input must never be written over.
    if (!names || ToUpperCase(names->mpc) == ToUpperCase(input) ||
        ToUpperCase(names->ast) == ToUpperCase(input)) {
      throw GridfixError(0, 0, "No result generation can follow " + input);
    }
    // A missing input is an error; nothing is created in its place.
    const auto text = platform::ReadWholeFile(input);
    if (!text) throw GridfixError(0, 0, "Input file not found: " + input);

    InputTables tables = ReadInput(*text, build, out);
    AnswerReader answers(in);
    const PlateSolution plate = SolvePlate(tables, build, answers, out);
    const std::string mpc = ProgramObjectOutput(tables, plate, out);

    // Both outputs replace their previous versions only when complete, the
    // MPC file last: a new one stands for a whole run.
    if (!platform::WriteFileAtomic(names->ast, tables.ast) ||
        !platform::WriteFileAtomic(names->mpc, mpc)) {
      throw GridfixError(6, errno);
    }
  } catch (const GridfixError& e) {
    out << kEol << e.what() << kEol;
    if (e.code() == 1 || e.code() == 6)
      out << "Error code = " << common::FormatInt(e.status(), 4) << kEol;
    out.flush();
    err << "STOP Processing INCOMPLETE" << kEol;
    return 1;
  }
  out.flush();
  err << "STOP Processing complete" << kEol;
  return 0;
}

}  // namespace velmora::reduction
