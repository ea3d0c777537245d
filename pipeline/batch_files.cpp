#include "batch_files.h"

#include <cctype>
#include <set>
#include <string_view>
#include <vector>

#include "platform/win_file.h"

namespace velmora::pipeline {
namespace {

const std::string kEol = "\r\n";

std::string Blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }
std::string Dashes(int count) { return std::string(static_cast<size_t>(count), '-'); }

// A file or program token: between double quotes when it holds a blank, so
// the interpreter keeps it one argument.
std::string Token(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + kEol;
  return bytes;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The lines both the image batch file and centroid1.bat begin with.
std::vector<std::string> EnterImageFolder(const std::string& drive, const std::string& folder) {
  return {"echo off" + Blanks(17), "cls" + Blanks(22), drive, "cd " + Token(folder) + Blanks(6)};
}

std::vector<std::string> DeleteCentroidResults(const std::string& name) {
  return {"del " + Token(name + ".cnt") + Blanks(5), "del " + Token(name + ".00.cnt") + Blanks(2)};
}

std::vector<std::string> CentroidStep1(const std::string& name, const std::string& spotwell) {
  return {"cls" + Blanks(22),
          "echo  Centroid (step 1) processing file   " + std::string(" ") + name + ".shf ",
          "echo  " + Dashes(40) + " ",
          Token(spotwell) + " " + Token(name + ".shf") + Blanks(3),
          "echo ----------- end Centroid first step  ---- ",
          "pause" + Blanks(4)};
}

std::vector<std::string> CentroidStep2(const std::string& name, const std::string& spotwell) {
  return {"echo off ",
          "cls" + Blanks(6),
          "echo  Centroid (step 2) processing file  " + std::string(" ") + name + ".cnt ",
          "echo  " + Dashes(35) + " ",
          Token(spotwell) + " " + Token(name + ".cnt") + Blanks(3),
          "copy " + Token(name + ".cnt") + " " + Token(name + ".00.cnt") + Blanks(2),
          "echo ----------- end ricentroid step 2 --- ",
          "pause" + Blanks(4)};
}

void CheckChainInput(const ChainBatchInput& input, bool withSpotwell) {
  CheckBatchText(input.driveText, "drive");
  CheckBatchText(input.imageFolder, "image folder");
  CheckImageName(input.name);
  if (withSpotwell) CheckBatchText(input.spotwellPath, "Spotwell path");
  CheckBatchText(input.gridfixPath, "Gridfix path");
  CheckBatchText(input.startFolder, "start folder");
}

// The two files run the same reduction lines with their own blank counts.
struct ReductionBlanks {
  int clsFilter, pauseFilter, echoOffReduce, clsReduce, echoOffExtract, clsExtract;
};

// Line filter, plate reduction and extractor.
std::vector<std::string> ReductionLines(const ChainBatchInput& input, const ReductionBlanks& b) {
  const std::string& n = input.name;
  return {"cls" + Blanks(b.clsFilter),
          "echo DELETE ROWS WITH ERRORS TO FILE:  " + n + ".ast ",
          "echo  " + Dashes(40) + " ",
          Token(input.startFolder + "pellucor2.dll") + " " + Token(n + ".ast") + " ",
          "echo " + Dashes(41) + " ",
          "echo ----------- end processing--------------- ",
          "pause" + Blanks(b.pauseFilter),
          "echo off" + Blanks(b.echoOffReduce),
          "cls" + Blanks(b.clsReduce),
          "echo Astrometry file  " + std::string(" ") + n + ".ast",
          "echo  " + Dashes(40) + " ",
          Token(input.gridfixPath) + " " + Token(n + ".ast") + " ",
          "echo ----------- end astrometry -------------- ",
          "pause" + Blanks(4),
          "copy " + Token(n + ".ast") + " " + Token(n + "_old.ast") + Blanks(2),
          "echo off" + Blanks(b.echoOffExtract),
          "cls" + Blanks(b.clsExtract),
          "echo EXTRACT BEST MISURE TO:  " + n + ".mpc",
          "echo  " + Dashes(40) + " ",
          Token(input.startFolder + "pellucor1.dll") + " " + input.extractorArguments,
          "echo " + Dashes(41) + " ",
          "echo ----------- end processing--------------- "};
}

}  // namespace

void CheckBatchText(const std::string& text, const std::string& what) {
  // The wildcards count with the syntax: a name holding '*' or '?' would
  // turn the batch file's "del" and "copy" lines onto other images' files.
  static constexpr std::string_view kSyntax = "&|<>\"%^*?";
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      throw BatchTextError("The " + what + " \"" + text +
                           "\" holds a control character; batch files cannot carry it. "
                           "Rename it and try again.");
    }
    if (kSyntax.find(c) != std::string_view::npos) {
      throw BatchTextError("The " + what + " \"" + text + "\" holds the character '" +
                           std::string(1, c) +
                           "', which the command interpreter reads as syntax. "
                           "Rename it and try again.");
    }
  }
}

void CheckImageName(const std::string& name) {
  CheckBatchText(name, "image name");
  // The programs take an argument that begins with '-' for an option, so
  // "-m1.shf" would not reach Spotwell as a file.
  if (!name.empty() && name[0] == '-') {
    throw BatchTextError("The image name \"" + name +
                         "\" begins with '-', which the measuring programs read as an option. "
                         "Rename it and try again.");
  }
}

std::string ProgramFolder(const std::string& programPath) {
  if (programPath.size() < 3) return programPath;
  for (size_t i = programPath.size(); i-- > 3;) {
    if (programPath[i] == '\\') return programPath.substr(0, i + 1);
  }
  return programPath.substr(0, 3);
}

std::string KeyboardAnswerBytes() { return std::string(100, '\r'); }

std::string BatchParameters(bool stepByStep, const std::string& centroidFolder) {
  if (stepByStep) return " ";
  return " < " + Token(centroidFolder + "Blank.txt");
}

std::string CentroidStep1Batch(const std::string& imageFolder, const std::string& name,
                               const std::string& spotwellPath) {
  CheckBatchText(imageFolder, "image folder");
  CheckImageName(name);
  CheckBatchText(spotwellPath, "Spotwell path");
  std::vector<std::string> lines = EnterImageFolder(imageFolder.substr(0, 2), imageFolder);
  Append(lines, DeleteCentroidResults(name));
  Append(lines, CentroidStep1(name, spotwellPath));
  return Join(lines);
}

std::string CentroidStep2Batch(const std::string& name, const std::string& spotwellPath) {
  CheckImageName(name);
  CheckBatchText(spotwellPath, "Spotwell path");
  return Join(CentroidStep2(name, spotwellPath));
}

std::string ObservatoryField(const std::string& code) { return code.size() == 3 ? code : "xxx"; }

bool IsObservatoryCode(const std::string& code) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return code.size() == 3 && (digit(code[0]) || (code[0] >= 'A' && code[0] <= 'Z')) &&
         digit(code[1]) && digit(code[2]);
}

std::string ObservatoryCodeRefusal(const std::string& code, const std::string& where) {
  return "The observatory code \"" + code +
         "\" is not an MPC code: three characters, a digit or a capital letter followed by two "
         "digits (as 568 or C51). Set it in " +
         where + "; nothing was started.";
}

std::string ExtractorArgumentText(const std::string& name, const std::string& reportPath,
                                  const ExtractorOptions& options) {
  CheckImageName(name);
  CheckBatchText(reportPath, "report path");
  std::string observatory = ObservatoryField(options.observatoryCode);
  CheckBatchText(observatory, "observatory code");
  if (observatory.find(' ') != std::string::npos) observatory = "xxx";
  std::string note(1, options.noteChar);
  CheckBatchText(note, "observation note");
  if (note == " ") note = "-";
  bool gaia = !options.catalogName.empty() && options.catalogName[0] == 'G';
  std::string flag = options.cometaryBest ? (gaia ? "2" : "C") : (gaia ? "1" : "x");
  return Token(name + ".mpc") + " " + Token(reportPath) + " mpc_local.mpc " + observatory +
         " mpc_localx.mpc " + note + " " + (options.highPrecision ? "H" : "x") + " " + flag;
}

std::string ImageBatch(const ChainBatchInput& input) {
  CheckChainInput(input, true);
  const std::string& n = input.name;
  std::vector<std::string> lines = EnterImageFolder(input.driveText, input.imageFolder);
  lines.push_back("del " + Token(n + ".mpc") + Blanks(5));
  Append(lines, DeleteCentroidResults(n));
  Append(lines, CentroidStep1(n, input.spotwellPath));
  Append(lines, CentroidStep2(n, input.spotwellPath));
  Append(lines, ReductionLines(input, {3, 4, 3, 8, 1, 7}));
  return Join(lines);
}

std::vector<std::string> ImageBatchFileNames(const std::vector<std::string>& baseNames) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::set<std::string> taken;
  for (const std::string& name : baseNames) taken.insert(lower(name + ".bat"));
  std::set<std::string> given;
  std::vector<std::string> names;
  for (const std::string& name : baseNames) {
    std::string file = name + ".bat";
    int k = 1;
    while (given.count(lower(file)) != 0) {
      // The next name with a number that is no other image's own.
      do {
        file = name + "_" + std::to_string(++k) + ".bat";
      } while (taken.count(lower(file)) != 0);
    }
    given.insert(lower(file));
    names.push_back(file);
  }
  return names;
}

std::string AstrometryBatch(const ChainBatchInput& input) {
  CheckChainInput(input, false);
  std::vector<std::string> lines = {"echo off ", "cls" + Blanks(2), input.driveText,
                                    "cd " + Token(input.imageFolder) + Blanks(6)};
  Append(lines, ReductionLines(input, {1, 2, 2, 7, 2, 8}));
  return Join(lines);
}

std::string DeleteFilesBatch(const std::string& workFolder, const DeleteGroups& groups,
                             const std::string& reportPath, const std::string& headerPath) {
  if (workFolder.empty()) throw BatchTextError("No folder was given to delete the files in.");
  CheckBatchText(workFolder, "folder");
  if (groups.allMeasures) CheckBatchText(reportPath, "report path");
  if (groups.mpcHeader) CheckBatchText(headerPath, "header path");
  std::vector<std::string> lines = {"echo off" + Blanks(10), "cls" + Blanks(15),
                                    "cd " + Token(workFolder) + Blanks(5)};
  if (groups.catalog) Append(lines, {"del *.cat   ", "del *.coo   ", "del *.gaia  "});
  if (groups.astrometric) {
    Append(lines,
           {"del *.cnt\t\t", "del *.ast\t\t", "del *.ast1\t\t", "del *.log\t\t", "del *.stats\t",
            "del *.bp\t\t", "del *.test\t\t", "del *.dat\t\t", "del *.ref\t\t"});
  }
  if (groups.matching) lines.push_back("del *.shf\t");
  if (groups.localMeasures) lines.push_back("del *.mpc\t");
  if (groups.objectPositions) lines.push_back("del *.xy\t");
  if (groups.allMeasures) lines.push_back("del " + Token(reportPath) + " ");
  if (groups.mpcHeader) lines.push_back("del " + Token(headerPath) + " ");
  return Join(lines);
}

bool IsOwnBatchFile(const std::string& name, const std::string& head) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* fixed : {"centroid1.bat", "centroid2.bat", "astromt1.bat", "delfiles.bat"}) {
    if (lower == fixed) return true;
  }
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".bat") != 0) return false;
  return head.find("pellucor1.dll") != std::string::npos &&
         head.find("pellucor2.dll") != std::string::npos;
}

int DeleteOwnBatchFiles(const std::string& folder) {
  int deleted = 0;
  for (const std::string& name : platform::ListFolder(folder, "*.bat")) {
    std::string head;
    if (auto bytes = platform::ReadWholeFile(folder + name)) head = bytes->substr(0, 64 * 1024);
    if (IsOwnBatchFile(name, head) && platform::RemoveFile(folder + name)) ++deleted;
  }
  return deleted;
}

std::string GridfixPathForOrder(int plateOrder, const std::string& gridfix1,
                                const std::string& gridfix2, const std::string& gridfix3) {
  return plateOrder == 2 ? gridfix2 : plateOrder == 3 ? gridfix3 : gridfix1;
}

}  // namespace velmora::pipeline
