#include "centroid/spotwell.h"

#include <ostream>

#include "centroid/columns.h"
#include "centroid/fits_reader.h"
#include "centroid/measure.h"
#include "centroid/ordered_work_pool.h"
#include "centroid/output.h"
#include "centroid/robust_stats.h"
#include "centroid/run_state.h"
#include "centroid/setup_input.h"
#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "common/seeing_test_file.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::spotwell {

namespace {

std::string CutTo80(std::string text) {
  if (text.size() > 80) text.resize(80);
  return text;
}

}  // namespace

FileNames DeriveFileNames(const std::string& argument) {
  FileNames names;
  std::string arg = argument.substr(0, 80);
  arg.resize(80, ' ');
  const size_t dot = arg.rfind('.');
  const size_t p = dot == std::string::npos ? 0 : dot + 1;  // 1-based, 0 when none
  const std::string head = arg.substr(0, p);
  const std::string extension = p ? arg.substr(p - 1, 4) : std::string();
  if (extension == ".shf") {
    names.resultname = head + "cnt";
    names.logname = head + "cnt.log";
  } else if (extension == ".cnt") {
    names.resultname = head + "ast";
    names.logname = head + "ast.log";
  } else {
    names.resultname = common::TrimRight(arg) + ".out";
    names.logname = common::TrimRight(arg) + ".log";
  }
  names.argument = common::TrimRight(arg);
  names.basename = head;
  names.resultname = common::TrimRight(CutTo80(names.resultname));
  // Cut to 80 characters the log name of a long argument would be the
  // result name itself, and the log would overwrite the result: it then
  // keeps its full length.
  if (common::TrimRight(CutTo80(names.logname)) != names.resultname)
    names.logname = common::TrimRight(CutTo80(names.logname));
  names.xyname = common::TrimRight(CutTo80(head + "xy"));
  names.bpname = common::TrimRight(CutTo80(head + "bp"));
  names.statsname = common::TrimRight(CutTo80(head + "stats"));
  return names;
}

bool IsRejected(const std::string& text) {
  return text.size() >= 20 && text.compare(14, 6, "reject") == 0;
}

bool IsObjectLine(const std::string& text) { return common::IsBlank(text, 15, 40); }

bool IsStarLine(const std::string& text) {
  if (text.size() >= 4 && text[3] == '-') return true;
  return !common::IsBlank(text, 52, 52) && !IsObjectLine(text) && !IsRejected(text);
}

int RunSpotwell(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                std::size_t whole_frame_bytes) {
  std::ostream* previous_messages = liberr::messages;
  liberr::messages = &err;
  struct Restore {
    std::ostream* saved;
    ~Restore() { liberr::messages = saved; }
  } restore{previous_messages};

  err << "\nSpotwell         2013 May 24 version\n"
      << "Centroid measuring program of the Velmora astrometry suite\n";
  try {
    RunState state;
    state.threads = ThreadCountFromEnvironment();
    try {
      state.settings = ReadSetup(err);
    } catch (const platform::PathError& e) {
      throw Stop(std::string("\n") + e.what());
    }
    if (arguments.empty() || common::TrimRight(arguments[0]).empty())
      throw Stop("\nUsage: Spotwell <star match file (.shf) or centroid result file (.cnt)>");
    if (common::TrimRight(arguments[0]).size() > 80)
      throw Stop("\nThe input name " + common::PrintableText(common::TrimRight(arguments[0])) +
                 " is longer than the 80 characters Spotwell takes");
    state.names = DeriveFileNames(arguments[0]);
    // Something that is there but is no file (a FIFO, a folder) is refused
    // by name when it is read.
    if (!platform::PathExists(state.names.argument))
      throw Stop("\nInput catalog data file does not exist");
    // A run killed while it rewrote one of its files left that rewrite's
    // temporary file beside it; this run rewrites them all.
    for (const std::string& written :
         {state.names.argument, state.names.resultname, state.names.logname, state.names.bpname,
          state.names.statsname, std::string(common::kSeeingTestFileName),
          common::SeeingTestFile()})
      platform::RemoveInterruptedWrites(written);
    // Something that is no file where an output goes (a FIFO, a folder, a
    // device) is named before anything is measured, never waited on.
    for (const std::string& written :
         {state.names.resultname, state.names.logname, state.names.bpname, state.names.statsname,
          common::SeeingTestFile()})
      if (const std::optional<std::string> refusal = platform::OutputRefusal(written))
        throw Stop("\n" + *refusal);
    ReadInputFile(state, err);
    if (state.lines.empty()) throw Stop("\nThe input file is empty: it names no FITS image");
    ReadFitsImage(common::TrimRight(Columns(state.lines[0].linetext, 1, 80)), state.settings,
                  state.image, err, whole_frame_bytes);
    out << "   Line    ReducedChi Kept Pass\n" << std::flush;
    RunMeasurementPasses(state, out, err);
    WriteOutputs(state, out, err);
    return 0;
  } catch (const Stop& stop) {
    out.flush();  // the progress so far comes before the message
    // The message may carry names and header text of the input files.
    err << common::PrintableLines(stop.what()) << "\n" << std::flush;
    return 1;
  }
}

}  // namespace velmora::spotwell
