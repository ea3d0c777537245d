// The batch files of the measuring chain and the keyboard answer file, built
// as bytes: every line with its exact trailing blanks and a CR LF end. The
// document commands write them into the centroid program folder and start
// them through the batch runner.
//
// A name or path that the command interpreter would read as syntax ('&', '|',
// '<', '>', '"', '%', '^', the wildcards '*' and '?', or a control
// character) is refused with BatchTextError before anything is built. A name or path with blanks is
// written between double quotes where it stands as a file or program, so
// that it stays one argument; names without blanks are written as they are.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::pipeline {

class BatchTextError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws BatchTextError when text holds a character that batch files cannot
// carry; what names the text in the message ("image name", "Spotwell path").
void CheckBatchText(const std::string& text, const std::string& what);

// The same for an image's base name, which also may not begin with '-'.
void CheckImageName(const std::string& name);

// The folder of a program path, ending with its backslash: up to the last
// backslash found from the end down to the fourth character; otherwise the
// first three characters ("C:\Spotwell.exe" gives "C:\"); a path shorter
// than three characters whole.
std::string ProgramFolder(const std::string& programPath);

// "Blank.txt": 100 carriage returns that answer the pauses of a batch file
// run unattended.
std::string KeyboardAnswerBytes();

// The parameter text a batch file is started with: a single blank when every
// pause waits for the user, else " < " and the keyboard answer file.
std::string BatchParameters(bool stepByStep, const std::string& centroidFolder);

// "centroid1.bat": centroid step 1 on name.shf in imageFolder (which ends
// with a backslash); "centroid2.bat": step 2 on name.cnt, run in the image
// folder.
std::string CentroidStep1Batch(const std::string& imageFolder, const std::string& name,
                               const std::string& spotwellPath);
std::string CentroidStep2Batch(const std::string& name, const std::string& spotwellPath);

// The run options that reach the extractor.
struct ExtractorOptions {
  std::string observatoryCode;  // used when exactly 3 characters, else "xxx"
  char noteChar = '-';          // '-' when no note is chosen
  bool highPrecision = false;
  bool cometaryBest = false;
  std::string catalogName;  // the MPC header's catalogue ("GAIA-DR3")
};

// The extractor's eight fields joined by single blanks: name.mpc, the
// collected report path, "mpc_local.mpc", the observatory field,
// "mpc_localx.mpc", the note, "H" or "x", and the catalogue/cometary flag.
std::string ExtractorArgumentText(const std::string& name, const std::string& reportPath,
                                  const ExtractorOptions& options);
std::string ObservatoryField(const std::string& code);

// An MPC observatory code: three characters, a digit or a capital letter
// followed by two digits ("568", "C51"). A run is refused before it starts
// with any other code: the extractor would have none to put in the reports.
bool IsObservatoryCode(const std::string& code);
// The message that refuses a code; where says where the user sets it.
std::string ObservatoryCodeRefusal(const std::string& code, const std::string& where);

// What the image batch file and astromt1.bat are made of.
struct ChainBatchInput {
  std::string driveText;           // "D:", the active image's drive
  std::string imageFolder;         // ends with a backslash
  std::string name;                // base name
  std::string spotwellPath;        // unused by astromt1.bat
  std::string gridfixPath;         // of the chosen plate order
  std::string startFolder;         // where pellucor1.dll and pellucor2.dll lie, ends with '\'
  std::string extractorArguments;  // ExtractorArgumentText
};

// The image batch file (name.bat): both centroid steps, the line filter, the
// plate reduction and the extractor; 43 lines.
std::string ImageBatch(const ChainBatchInput& input);
// The file names of the image batch files of a run, one per base name in
// order: the base name and ".bat"; a name already taken in the run, in any
// letter case (the file system's names do not tell case apart), gets "_2",
// "_3" ... before ".bat", so that no image's batch file is written over
// another's.
std::vector<std::string> ImageBatchFileNames(const std::vector<std::string>& baseNames);
// "astromt1.bat": the line filter, the plate reduction and the extractor on
// an image whose centroid steps are done; 26 lines.
std::string AstrometryBatch(const ChainBatchInput& input);

// The work-file groups "delfiles.bat" deletes, in the order it writes them.
struct DeleteGroups {
  bool catalog = false;          // *.cat, *.coo, *.gaia
  bool astrometric = false;      // centroid and reduction work files
  bool matching = false;         // *.shf
  bool localMeasures = false;    // *.mpc
  bool objectPositions = false;  // *.xy
  bool allMeasures = false;      // the collected report file
  bool mpcHeader = false;        // the MPC header file
  bool Any() const {
    return catalog || astrometric || matching || localMeasures || objectPositions || allMeasures ||
           mpcHeader;
  }
};

// "delfiles.bat": changes to workFolder and deletes the ticked groups there
// (the report and header files by their full paths). An empty workFolder is
// refused: the deletions must never fall on whatever folder it starts in.
std::string DeleteFilesBatch(const std::string& workFolder, const DeleteGroups& groups,
                             const std::string& reportPath, const std::string& headerPath);

// True for the batch files the program writes: centroid1.bat, centroid2.bat,
// astromt1.bat, delfiles.bat, and an image batch file (it runs both the line
// filter and the extractor).
bool IsOwnBatchFile(const std::string& name, const std::string& head);
// Deletes the program's own batch files in a folder (Windows path ending with
// a backslash) through the path layer; other ".bat" files stay. The count.
int DeleteOwnBatchFiles(const std::string& folder);

// The Gridfix path of plate order 1, 2 or 3 (others give the first).
std::string GridfixPathForOrder(int plateOrder, const std::string& gridfix1,
                                const std::string& gridfix2, const std::string& gridfix3);

}  // namespace velmora::pipeline
