// pellucor1: collects an image's best measures into the MPC report files.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/escaped_output.h"
#include "common/printable_text.h"
#include "pipeline/batch_files.h"
#include "pipeline/best_measures.h"
#include "pipeline/extractor_notes.h"
#include "pipeline/report_time_clash.h"
#include "pipeline/result_freshness.h"
#include "platform/win_file.h"

namespace {

const char kUsage[] =
    "usage: pellucor1 IMAGE.mpc REPORT MPC_LOCAL OBS MPC_LOCALX NOTE PRECISION CATALOG\n"
    "  IMAGE.mpc   the image's MPC observation file (146-column records)\n"
    "  REPORT      the collected report file (mpc.mpc of the start folder)\n"
    "  MPC_LOCAL   the image folder's report, 80-column records (mpc_local.mpc)\n"
    "  OBS         the MPC observatory code for columns 78-80 (568, C51)\n"
    "  MPC_LOCALX  the image folder's report with the uncertainty columns (mpc_localx.mpc)\n"
    "  NOTE        observation note for column 14; - keeps the record's note\n"
    "  PRECISION   H keeps the seconds' last decimal of both positions; x cuts it\n"
    "              (right ascension to 0.01 s, declination to 0.1\")\n"
    "  CATALOG     1 or 2: reference stars from GAIA, x or C: another catalogue\n"
    "              (2 and C: best measures of a comet); recorded, not used\n"
    "For each object the measure with the smallest total uncertainty is kept.\n"
    "A record of the same object at the same time replaces the earlier one in\n"
    "each report file; other records are appended. Nothing is collected when a\n"
    "record is dated before 1800, or when another image's MPC file in the\n"
    "folder (beside its .ast file) gives one of its objects the same time. An\n"
    "IMAGE.mpc older than the image's .ast file, or than the batch run that\n"
    "started the extractor, is an earlier run's and is not collected. Exit\n"
    "status 0, or 1 on error.\n";

// Names and records of the input files, as the terminal may show them.
std::string Shown(const std::string& text) { return velmora::common::PrintableText(text); }

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::pipeline;
  const velmora::common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto answered =
          velmora::common::AnswerOptions(arguments, "pellucor1", kUsage, std::cout, std::cerr, 1)) {
    return *answered;
  }
  if (argc != 9) {
    std::cerr << kUsage;
    return 1;
  }
  const std::string input = argv[1];
  const std::string report = argv[2];
  const std::string local = argv[3];
  const std::string localX = argv[5];
  ReportOptions options;
  options.observatoryCode = argv[4];
  if (std::strlen(argv[6]) != 1 ||
      (std::strcmp(argv[7], "H") != 0 && std::strcmp(argv[7], "x") != 0)) {
    std::cerr << "pellucor1: NOTE must be one character and PRECISION H or x\n" << kUsage;
    return 1;
  }
  options.note = argv[6][0];
  options.highPrecision = std::strcmp(argv[7], "H") == 0;
  // Without the observer's own code a report would carry the plate
  // reduction's placeholder, which names another observatory.
  if (!IsObservatoryCode(options.observatoryCode)) {
    std::cerr << "pellucor1: OBS \"" << options.observatoryCode
              << "\" is not an MPC observatory code (a digit or capital letter and two digits); "
                 "nothing written\n"
              << kUsage;
    return 1;
  }

  // The MPC observation file is the plate reduction's result for the image's
  // ".ast" file; left over from an earlier run, it would pass for this one.
  const std::string source = input.substr(0, input.find_last_of('.')) + ".ast";
  if (const std::optional<std::string> reason = EarlierResultReason(input, source)) {
    std::cerr << "pellucor1: " << Shown(*reason) << ": not this run's result; nothing collected\n";
    return 1;
  }
  std::optional<std::string> bytes = velmora::platform::ReadWholeFile(input);
  if (!bytes) {
    const int error = errno;
    if (const auto refusal = velmora::platform::InputRefusal(input, error)) {
      std::cerr << "pellucor1: " << Shown(*refusal) << "; nothing collected\n";
    } else {
      std::cerr << "pellucor1: " << Shown(input) << "    not found ! \n";
    }
    return 1;
  }
  std::optional<RecordError> error;
  std::vector<std::string> best = SelectBestMeasures(*bytes, error);
  if (error) {
    std::cerr << "pellucor1: " << Shown(input) << " line " << error->line << ": "
              << Shown(error->message) << "; nothing written\n";
    return 1;
  }
  // Another image of the folder that gives an object the same time: the
  // merge would put one image's line in place of the other's.
  if (const std::optional<std::string> clash = FolderReportTimeClash(input, best)) {
    std::cerr << "pellucor1: " << Shown(*clash) << "\n";
    return 1;
  }
  // What it did to reports an earlier run left: the run's outcome carries
  // it too, for the batch runner that asks.
  std::vector<std::string> notes;
  const auto tellNotes = [&notes] {
    for (const std::string& note : notes) {
      const std::string message = "pellucor1: " + Shown(note);
      std::cerr << message << "\n";
      if (!PassOnExtractorNote(message)) {
        std::cerr << "pellucor1: the note above cannot be passed on to the run's outcome\n";
      }
    }
  };
  if (best.empty()) {
    std::cout << "No measures in " << Shown(input) << "\n";
    // Nothing to collect, but reports that a stopped run left unequal are
    // completed all the same.
    const std::optional<std::string> failure =
        CompleteStoppedMerges({report, local, localX}, &notes);
    tellNotes();
    if (failure) {
      std::cerr << "pellucor1: " << Shown(*failure) << "\n";
      return 1;
    }
    return 0;
  }
  std::vector<std::string> records, recordsX;
  for (const std::string& record : best) {
    records.push_back(ReportRecord(record, options, false));
    recordsX.push_back(ReportRecord(record, options, true));
    std::optional<double> total = TotalUncertainty(record);
    std::cout << Shown(records.back()) << "\n";
    std::cout << "   total uncertainty "
              << (total ? std::to_string(*total).substr(0, 6) + " arcsec" : "unknown") << "\n";
  }
  // The three reports take this image's lines together or not at all: a
  // failure never leaves one report with lines the others lack.
  const std::optional<std::string> failure =
      MergeIntoReportFiles({{report, records}, {local, records}, {localX, recordsX}}, &notes);
  tellNotes();
  if (failure) {
    std::cerr << "pellucor1: " << Shown(*failure) << "\n";
    return 1;
  }
  return 0;
}
