#include "centroid/spotwell.h"

#include <ostream>

#include "centroid/columns.h"
#include "centroid/fits_reader.h"
#include "centroid/measure.h"
#include "centroid/output.h"
#include "centroid/robust_stats.h"
#include "centroid/run_state.h"
#include "centroid/setup_input.h"
#include "common/fixed_field.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::spotwell {

namespace {

std::string cut80(std::string text) {
  if (text.size() > 80) text.resize(80);
  return text;
}

}  // namespace

FileNames derive_names(const std::string& argument) {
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
  names.resultname = common::TrimRight(cut80(names.resultname));
  // Cut to 80 characters the log name of a long argument would be the
  // result name itself, and the log would overwrite the result: it then
  // keeps its full length.
  if (common::TrimRight(cut80(names.logname)) != names.resultname)
    names.logname = common::TrimRight(cut80(names.logname));
  names.xyname = common::TrimRight(cut80(head + "xy"));
  names.bpname = common::TrimRight(cut80(head + "bp"));
  names.statsname = common::TrimRight(cut80(head + "stats"));
  return names;
}

bool is_rejected(const std::string& text) { return cols(text, 15, 20) == "reject"; }

bool is_object_line(const std::string& text) { return all_blank(cols(text, 15, 40)); }

bool is_star_line(const std::string& text) {
  if (text.size() >= 4 && text[3] == '-') return true;
  return cols(text, 52, 52) != " " && !is_object_line(text) && !is_rejected(text);
}

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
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
    try {
      state.settings = read_setup(err);
    } catch (const platform::PathError& e) {
      throw Stop(std::string("\n") + e.what());
    }
    if (arguments.empty() || common::TrimRight(arguments[0]).empty())
      throw Stop("\nUsage: Spotwell <star match file (.shf) or centroid result file (.cnt)>");
    state.names = derive_names(arguments[0]);
    if (!platform::FileExists(state.names.argument))
      throw Stop("\nInput catalog data file does not exist");
    read_input(state, err);
    if (state.lines.empty()) throw Stop("\nThe input file is empty: it names no FITS image");
    read_fits(common::TrimRight(cols(state.lines[0].linetext, 1, 80)), state.settings, state.image,
              err);
    out << "   Line    ReducedChi Kept Pass\n" << std::flush;
    measurepasses(state, out, err);
    write_outputs(state, out, err);
    return 0;
  } catch (const Stop& stop) {
    err << stop.what() << "\n" << std::flush;
    return 1;
  }
}

}  // namespace velmora::spotwell
