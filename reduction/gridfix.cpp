// The program frame: arguments, files, the error routine and the stop texts.
#include "reduction/gridfix.h"

#include <cerrno>
#include <istream>
#include <ostream>
#include <utility>

#include "common/fixed_field.h"
#include "common/plate_refusals.h"
#include "common/printable_text.h"
#include "platform/win_file.h"
#include "reduction/plate_vouch.h"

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
    // The name is taken as 80 characters; a longer one would be another file.
    if (common::TrimRight(args[0]).size() > kArgumentLimit) {
      throw GridfixError(0, 0,
                         "The input name " + common::TrimRight(args[0]) + " is longer than the " +
                             std::to_string(kArgumentLimit) + " characters Gridfix takes");
    }
    const std::string input = common::TrimRight(args[0]);
    const auto names = OutputNamesFor(input);
    // An argument without ".ast" gets names by the same rule, and "mpc" would
    // be its own MPC file: the input must never be written over.
    if (!names || ToUpperCase(names->mpc) == ToUpperCase(input) ||
        ToUpperCase(names->ast) == ToUpperCase(input)) {
      throw GridfixError(0, 0, "No result generation can follow " + input);
    }
    // A missing input is an error; nothing is created in its place.
    const auto text = platform::ReadWholeFile(input);
    if (!text) {
      const int error = errno;
      throw GridfixError(
          0, 0, platform::InputRefusal(input, error).value_or("Input file not found: " + input));
    }

    InputTables tables = ReadInput(*text, build, out);
    // Every report line is dated from the EXPOSURE line: without one it
    // would carry the year 0.
    if (!tables.dated && !tables.objects.empty()) {
      throw GridfixError(0, 0,
                         "The input " + input +
                             " has no EXPOSURE line: its program objects' report lines would "
                             "carry no date (the year 0). Match the frame again, so that its "
                             "star match file carries the frame's date and time");
    }
    // The middle of an exposure that starts late on 9999-12-31 falls in a
    // year the report's four date columns cannot hold; one before the MPC's
    // first year is no observation's.
    const ObservationDate date = NormalizeDate(tables.year, tables.month, tables.day);
    if (tables.dated &&
        (date.year < common::kFirstReportYear || date.year > common::kLastReportYear)) {
      throw GridfixError(0, 0,
                         "The middle of the exposure falls in the year " +
                             std::to_string(date.year) + ", outside the years " +
                             std::to_string(common::kFirstReportYear) + " to " +
                             std::to_string(common::kLastReportYear) + " an MPC report holds");
    }
    AnswerReader answers(in);
    const PlateSolution plate = SolvePlate(tables, build, answers, out);
    VouchForPlate(tables, plate, build, out);
    const std::string mpc = ProgramObjectOutput(tables, plate, out);

    // Both outputs replace their previous versions only when complete, the
    // MPC file last: a new one stands for a whole run. Neither is written
    // when the user has made one of them read-only.
    const std::pair<const std::string*, const std::string*> writes[] = {{&names->ast, &tables.ast},
                                                                        {&names->mpc, &mpc}};
    for (const auto& [name, text] : writes) {
      if (platform::IsReadOnly(*name)) {
        out << common::PrintableText(*name)
            << " is read-only: it is kept as it is, and nothing is written" << kEol;
        throw GridfixError(6, EACCES);
      }
    }
    for (const auto& [name, text] : writes) {
      if (!platform::WriteFileAtomic(*name, *text)) {
        const int error = errno;
        out << "Cannot write " << common::PrintableText(*name) << ": "
            << platform::FileFailureReason(*name, error) << kEol;
        throw GridfixError(6, error);
      }
    }
  } catch (const GridfixError& e) {
    out << kEol << common::PrintableText(e.what()) << kEol;
    if (e.code() == 1 || e.code() == 6)
      out << "Error code = " << common::FormatInt(e.status(), 4) << kEol;
    out.flush();
    err << "STOP Processing INCOMPLETE" << kEol;
    // A refused plate is named by its status to the program that ran this.
    const common::PlateRefusal* refusal = common::PlateRefusalOfCode(e.code());
    return refusal != nullptr ? refusal->exitStatus : 1;
  }
  out.flush();
  err << "STOP Processing complete" << kEol;
  return 0;
}

}  // namespace velmora::reduction
