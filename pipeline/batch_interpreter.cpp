#include "batch_interpreter.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/printable_text.h"
#include "pipeline/text_lines.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {
namespace {

namespace fs = std::filesystem;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string WithBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Splits "C:\obs\*.cnt" into "C:\obs\" and "*.cnt".
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The command interpreter's syntax characters outside double quotes.
bool HasShellSyntax(const std::string& line) {
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '<' || c == '>' || c == '|' || c == '&')) return true;
  }
  return false;
}

std::vector<std::string> WithoutSwitches(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!(arguments[i].size() == 2 && arguments[i][0] == '/')) kept.push_back(arguments[i]);
  }
  return kept;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(platform::ToNative(a), platform::ToNative(b), ec) && !ec;
}

// Text of the batch file, and names made of it, as the terminal may show
// them; the line ends of a message of several lines stay.
std::string Shown(const std::string& text) { return common::PrintableLines(text); }

// The depth of the chain of batch files that started this process: 0 when
// none did, the limit when the variable holds anything but a whole number
// in range (a chain that cannot be told apart from a runaway one stops).
int InheritedBatchDepth(int limit) {
  const char* text = std::getenv(BatchInterpreter::kBatchDepthVariable);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long depth = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || depth < 0 || depth > limit) return limit;
  return static_cast<int>(depth);
}

}  // namespace

BatchInterpreter::BatchInterpreter(const std::string& startFolder, std::ostream& out, int inputFd)
    : out_(out), inputFd_(inputFd), batchDepth_(InheritedBatchDepth(kMaxBatchDepth)) {
  std::string folder = WithBackslash(startFolder);
  if (platform::HasDriveLetter(folder)) {
    drive_ = Upper(folder[0]);
    folders_[drive_] = folder;
  } else {
    folders_[drive_] = "C:\\";
  }
}

std::string BatchInterpreter::CurrentFolder() const { return folders_.at(drive_); }

std::vector<std::string> BatchInterpreter::SplitArguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, inArgument = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

// A path of the batch file: with a drive and a backslash as it stands, with a
// drive only on that drive's current folder, from a backslash on the current
// drive's root, otherwise in the current folder.
std::string BatchInterpreter::Resolve(const std::string& path) const {
  if (platform::HasDriveLetter(path)) {
    if (path.size() > 2 && path[2] == '\\') return path;
    char drive = Upper(path[0]);
    auto known = folders_.find(drive);
    std::string folder = known != folders_.end() ? known->second : std::string(1, drive) + ":\\";
    return folder + path.substr(2);
  }
  if (!path.empty() && path[0] == '\\') return std::string(1, drive_) + ":" + path;
  return CurrentFolder() + path;
}

void BatchInterpreter::Fail(const std::string& message, const std::string& reason, int status) {
  if (!message.empty()) out_ << Shown(message) << "\n";
  BatchFailure failure;
  failure.line = lineNumber_;
  failure.text = lineText_;
  // One line of the report: the first line of the message.
  failure.reason = reason.empty() ? message.substr(0, message.find('\n')) : reason;
  failure.status = status;
  failed_.push_back(failure);
}

int BatchInterpreter::ExitStatus() const {
  if (failed_.empty()) return 0;
  return failed_.front().status != 0 ? failed_.front().status : 1;
}

bool BatchInterpreter::RunFile(const std::string& path) { return RunBatch(path, path); }

bool BatchInterpreter::RunBatch(const std::string& path, const std::string& shownName) {
  if (batchDepth_ >= kMaxBatchDepth) {
    if (lineText_.empty()) lineText_ = path;  // started by another interpreter
    Fail("The batch file " + shownName + " is not run: batch files have started one another " +
         std::to_string(kMaxBatchDepth) + " deep (does one start itself?)");
    return false;
  }
  std::optional<std::string> bytes = platform::ReadWholeFile(Resolve(path));
  if (!bytes) {
    const std::optional<std::string> refusal =
        platform::InputRefusal(path, errno, platform::kTextFileLimit, "a batch file");
    lineNumber_ = 0;
    lineText_ = path;
    Fail(refusal ? *refusal : "The batch file cannot be found: " + path);
    return false;
  }
  ++batchDepth_;
  RunText(*bytes);
  --batchDepth_;
  return true;
}

void BatchInterpreter::RunText(const std::string& bytes) {
  int number = 0;
  for (const std::string& line : SplitLines(bytes)) {
    if (stopped_ && stopped_()) break;
    lineNumber_ = ++number;
    if (!RunLine(line)) break;
  }
  out_.flush();
}

bool BatchInterpreter::RunLine(const std::string& rawLine) {
  std::string line = Trim(rawLine);
  lineText_ = line;
  bool quiet = false;
  if (!line.empty() && line[0] == '@') {
    quiet = true;
    line = Trim(line.substr(1));
  }
  if (line.empty()) return true;
  if (echo_ && !quiet) {
    std::string folder = CurrentFolder();
    if (folder.size() > 3) folder.pop_back();
    out_ << "\n" << Shown(folder) << ">" << Shown(line) << "\n";
  }
  if (HasShellSyntax(line)) {
    Fail("Redirection and command chaining are not supported in batch lines: " + line);
    return true;
  }
  // The command word ends at a blank, or at the '.' of "echo.".
  size_t wordEnd = line.find_first_of(" \t");
  std::string word = Lower(line.substr(0, wordEnd));
  if (word == "echo" || word.rfind("echo.", 0) == 0) {
    // echo keeps its text as written, trailing blanks included.
    std::string text = rawLine.substr(rawLine.find_first_not_of(" \t@"));
    Echo(word == "echo" ? (text.size() > 5 ? text.substr(5) : "") : "." + text.substr(5));
    return true;
  }
  std::vector<std::string> arguments = SplitArguments(line);
  if (line.size() == 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0]))) {
    ChangeDrive(Upper(line[0]));
  } else if (word == "rem") {
  } else if (word == "cls") {
    if (clearScreen_) out_ << "\x1b[H\x1b[2J";
  } else if (word == "cd" || word == "chdir") {
    ChangeFolder(arguments);
  } else if (word == "del" || word == "erase") {
    Delete(arguments);
  } else if (word == "copy") {
    Copy(arguments);
  } else if (word == "rename" || word == "ren") {
    Rename(arguments);
  } else if (word == "pause") {
    Pause();
  } else if (word == "exit") {
    return false;
  } else {
    return RunProgram(arguments);
  }
  return true;
}

void BatchInterpreter::Echo(const std::string& rest) {
  std::string setting = Lower(Trim(rest));
  if (rest.empty() || Trim(rest).empty()) {
    out_ << "ECHO is " << (echo_ ? "on." : "off.") << "\n";
  } else if (rest[0] == '.') {
    out_ << Shown(rest.substr(1)) << "\n";
  } else if (setting == "off") {
    echo_ = false;
  } else if (setting == "on") {
    echo_ = true;
  } else {
    out_ << Shown(rest) << "\n";
  }
}

void BatchInterpreter::ChangeDrive(char letter) {
  if (!platform::DriveRoot(letter)) {
    Fail("The system cannot find the drive specified.");
    return;
  }
  drive_ = letter;
  if (!folders_.count(letter)) folders_[letter] = std::string(1, letter) + ":\\";
}

void BatchInterpreter::ChangeFolder(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  bool switchDrive = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (Lower(arguments[i]) == "/d") {
      switchDrive = true;
    } else {
      names.push_back(arguments[i]);
    }
  }
  if (names.empty()) {
    out_ << Shown(CurrentFolder()) << "\n";
    return;
  }
  // cd takes the rest of its line as one folder, blanks included.
  std::string target = names[0];
  for (size_t i = 1; i < names.size(); ++i) target += " " + names[i];
  std::string windows;
  try {
    std::string resolved = Resolve(target);
    fs::path native = platform::ToNative(resolved);
    if (!platform::FolderExists(resolved)) throw platform::PathError("missing");
    windows = WithBackslash(platform::ToWindows(native));
    // A folder on an unconfigured mapping keeps the drive it was named on.
    if (Upper(windows[0]) != Upper(resolved[0])) windows = WithBackslash(resolved);
  } catch (const platform::PathError&) {
    Fail("The system cannot find the path specified.");
    return;
  }
  char drive = Upper(windows[0]);
  folders_[drive] = windows;
  if (switchDrive) drive_ = drive;
}

void BatchInterpreter::Delete(const std::vector<std::string>& arguments) {
  std::vector<std::string> names = WithoutSwitches(arguments);
  if (names.empty()) {
    Fail("The syntax of the command is incorrect.");
    return;
  }
  for (const std::string& name : names) {
    std::string resolved = Resolve(name);
    auto [folder, pattern] = SplitFolder(resolved);
    if (HasWildcard(folder)) {
      Fail("The filename, directory name, or volume label syntax is incorrect.");
      continue;
    }
    // Nothing to delete is no failure: the batch files delete the results
    // of an earlier run, which a first run does not find. A file that stays
    // is one.
    if (!HasWildcard(pattern)) {
      if (platform::FolderExists(resolved)) {
        Fail("Deleting a whole folder is not supported: " + resolved);
      } else if (!platform::FileExists(resolved)) {
        out_ << "Could Not Find " << Shown(resolved) << "\n";
      } else if (!platform::RemoveFile(resolved)) {
        DeniedDelete(resolved);
      }
      continue;
    }
    // "*.*" is every file, as the interpreter has always read it.
    std::vector<std::string> matches =
        platform::ListFolder(folder, pattern == "*.*" ? "*" : pattern);
    if (matches.empty()) out_ << "Could Not Find " << Shown(resolved) << "\n";
    for (const std::string& match : matches) {
      if (!platform::RemoveFile(folder + match)) DeniedDelete(folder + match);
    }
  }
}

// A file that stays, read-only or in a folder that may not be changed: the
// interpreter names it and says "Access is denied.", and the line fails.
void BatchInterpreter::DeniedDelete(const std::string& path) {
  Fail(path + "\nAccess is denied.", "Access is denied: " + path);
}

void BatchInterpreter::Copy(const std::vector<std::string>& arguments) {
  std::vector<std::string> names = WithoutSwitches(arguments);
  if (names.empty() || names.size() > 2) {
    Fail("The syntax of the command is incorrect.");
    return;
  }
  std::string source = Resolve(names[0]);
  std::string target = names.size() == 2 ? Resolve(names[1]) : CurrentFolder();
  auto [sourceFolder, pattern] = SplitFolder(source);
  std::vector<std::string> sources;
  if (HasWildcard(sourceFolder)) {
    Fail("The filename, directory name, or volume label syntax is incorrect.");
    return;
  }
  if (HasWildcard(pattern)) {
    for (const std::string& match :
         platform::ListFolder(sourceFolder, pattern == "*.*" ? "*" : pattern)) {
      sources.push_back(sourceFolder + match);
    }
  } else if (platform::FileExists(source)) {
    sources.push_back(source);
  }
  if (sources.empty()) {
    Fail("The system cannot find the file specified.");
    out_ << "        0 file(s) copied.\n";
    return;
  }
  bool intoFolder = platform::FolderExists(target);
  if (sources.size() > 1 && !intoFolder) {
    Fail("Copying several files into one file is not supported: " + target);
    out_ << "        0 file(s) copied.\n";
    return;
  }
  int copied = 0;
  for (const std::string& from : sources) {
    std::string to = intoFolder ? WithBackslash(target) + SplitFolder(from).second : target;
    if (SameFile(from, to)) {
      Fail("The file cannot be copied onto itself.");
    } else if (platform::CopyFile(from, to, true)) {
      ++copied;
    } else {
      Fail("The file cannot be copied: " + from);
    }
  }
  out_ << "        " << copied << " file(s) copied.\n";
}

void BatchInterpreter::Rename(const std::vector<std::string>& arguments) {
  std::vector<std::string> names = WithoutSwitches(arguments);
  // The new name is a name only: rename never moves a file.
  if (names.size() != 2 || names[1].find_first_of("\\:") != std::string::npos ||
      HasWildcard(names[0]) || HasWildcard(names[1])) {
    Fail("The syntax of the command is incorrect.");
    return;
  }
  std::string source = Resolve(names[0]);
  std::string target = SplitFolder(source).first + names[1];
  bool caseOnly = Lower(source) == Lower(target);
  if (!platform::FileExists(source) || (!caseOnly && platform::FileExists(target)) ||
      platform::FolderExists(target)) {
    Fail("A duplicate file name exists, or the file cannot be found.");
    return;
  }
  if (!platform::RenameFile(source, target)) Fail("The file cannot be renamed: " + source);
}

// One key: at a terminal without waiting for Enter, from a file one byte.
// The end of the input answers at once.
void BatchInterpreter::Pause() {
  out_ << "Press any key to continue . . . " << std::flush;
  termios saved;
  bool terminal = ::isatty(inputFd_) && ::tcgetattr(inputFd_, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(inputFd_, TCSANOW, &raw);
  }
  char key;
  ssize_t got;
  do {
    got = ::read(inputFd_, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (terminal) ::tcsetattr(inputFd_, TCSANOW, &saved);
  out_ << "\n";
}

bool BatchInterpreter::RunProgram(const std::vector<std::string>& arguments) {
  const std::string& name = arguments[0];
  std::string program = name;
  bool named = name.find_first_of("\\/") != std::string::npos || platform::HasDriveLetter(name);
  if (named) {
    program = Resolve(name);
  } else {
    // A bare name is looked for in the current folder first, with ".exe"
    // when it has no extension, then on the search path.
    for (const std::string& candidate : {name, name + ".exe"}) {
      if (platform::FileExists(CurrentFolder() + candidate)) {
        program = CurrentFolder() + candidate;
        break;
      }
    }
  }
  if (Lower(program).size() > 4 && Lower(program).substr(program.size() - 4) == ".bat" &&
      platform::FileExists(program)) {
    // Control passes to the other batch file and does not come back.
    RunBatch(program, name);
    return false;
  }
  // An interpreter this program starts, however, counts on from here.
  ::setenv(kBatchDepthVariable, std::to_string(batchDepth_).c_str(), 1);
  platform::ProcessRequest request;
  request.program = program;
  request.arguments.assign(arguments.begin() + 1, arguments.end());
  request.workingFolder = CurrentFolder();
  request.inheritedDescriptors = inherited_;
  // A program of a batch file never runs on without its interpreter: it
  // would go on working on files a new run has taken over.
  request.endWithCaller = true;
  out_.flush();
  try {
    if (const auto changed = holdCheck_ ? holdCheck_(request, false) : std::nullopt) {
      Fail(name + " is not started: " + *changed, *changed, 1);
      out_ << "The batch file ends here: a program of it failed.\n";
      return false;
    }
    const auto check = resultCheck_ ? resultCheck_(request) : nullptr;
    platform::ProcessResult result = runProgram_(request);
    if (result.ok()) {
      const std::optional<std::string> notWritten = check ? check() : std::nullopt;
      const std::optional<std::string> changed =
          notWritten || !holdCheck_ ? std::nullopt : holdCheck_(request, true);
      if (!notWritten && !changed) return true;
      if (notWritten) {
        Fail(name + ": " + *notWritten + ": an earlier run's results are not passed on",
             *notWritten, 1);
      } else {
        Fail(name + ": " + *changed + ": its results are not passed on", *changed, 1);
      }
      out_ << "The batch file ends here: a program of it failed.\n";
      return false;
    }
    if (!result.exited) {
      Fail(name + " ended by signal " + std::to_string(result.signal), "", 128 + result.signal);
      failed_.back().signal = result.signal;
    } else {
      // The program has said why.
      Fail("", "exit status " + std::to_string(result.exitCode), result.exitCode);
    }
  } catch (const platform::ProcessError& error) {
    if (named) {
      Fail(error.what());
    } else {
      Fail("'" + name +
           "' is not recognized as an internal or external command,\noperable program or batch "
           "file.");
    }
  }
  // Each program of a batch file works on what the ones before it made: after
  // one that failed, the next would take an earlier run's file for this
  // run's result and pass it on to the reports.
  out_ << "The batch file ends here: a program of it failed.\n";
  return false;
}

}  // namespace velmora::pipeline
