// File access by Windows path. Every file the system touches goes through
// these calls, so drive mapping and case-insensitive names apply everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Both paths name one existing file (however they spell it).
bool SameFile(const std::string& a, const std::string& b);
std::optional<std::uintmax_t> FileSize(const std::string& path);

// The longest name (one folder or file name, not a whole path) a file
// system takes, in bytes.
inline constexpr std::size_t kFileNameLimit = 255;

// The file exists and may not be changed: it carries no write permission
// for anyone (the read-only attribute), or this process may not write it.
// Such a file is never replaced, rewritten, appended to or removed by the
// calls below, which then fail with errno EACCES, whoever runs them.
bool IsReadOnly(const std::string& path);

// Why a file could not be written or removed, for a message: a name longer
// than kFileNameLimit names the limit, a read-only file says so, otherwise
// the system's text for `error` (an errno value).
std::string FileFailureReason(const std::string& path, int error);

// Input files. Whatever reads a file goes through OpenFile, OpenInput or
// ReadWholeFile, and they read only a regular file (a link to one counts)
// of at most the reader's limit: a folder, a device (/dev/zero), a FIFO or
// a socket is refused before a byte is read and without waiting for a
// writer, and so is a file larger than the limit. errno then says why:
// EISDIR a folder, ENODEV another file that is no regular file, EFBIG a file
// larger than the limit (InputRefusal makes the message).
inline constexpr std::uintmax_t kNoSizeLimit = static_cast<std::uintmax_t>(-1);
// The limit of a reader that names none: far beyond any text file of the
// system (result files, logs, batch files, reports), far below what could
// exhaust the memory.
inline constexpr std::uintmax_t kTextFileLimit = std::uintmax_t{256} << 20;

// The message for a file the calls above refused (errno EISDIR, ENODEV or
// EFBIG), naming it: "C:\obs\m1.xy is not read: it is a FIFO (a named pipe),
// not a file". `kind` names what the file was read as ("an object list"),
// for the size. Nothing for any other error (a missing file, no permission).
std::optional<std::string> InputRefusal(const std::string& path, int error,
                                        std::uintmax_t limit = kTextFileLimit,
                                        const std::string& kind = "such a file");

// The message for a file that is there but was not read, naming it and why:
// InputRefusal's, or else the system's reason ("C:\CODE\centroid.setup is
// not read: permission denied", an I/O error; a symbolic link to a file
// that is not there). Nothing when nothing is there to read (errno ENOENT
// or ENOTDIR, and no link either): only a missing file may be passed over
// for defaults.
std::optional<std::string> UnreadableRefusal(const std::string& path, int error,
                                             std::uintmax_t limit = kTextFileLimit,
                                             const std::string& kind = "such a file");
// The message for an output file whose path holds something that is no
// regular file (a folder, a device, a FIFO, a socket; a link to one counts),
// naming it: "C:\obs\m1.chain.log is not written: it is a FIFO (a named
// pipe), not a file". Nothing when the path holds a regular file or nothing.
// A look only: a writer still opens without waiting and checks what it
// opened (see WriteFileAtomic).
std::optional<std::string> OutputRefusal(const std::string& path);

// Something is there under the path (a file of any kind or a folder; a link
// counts when what it names is there).
bool PathExists(const std::string& path);

// The C library's fopen on the mapped path; nullptr on failure (errno set).
// A mode that writes ('w', 'a' or '+') fails on a read-only file. A mode
// that reads ('r', or '+') takes only a regular file of at most `limit`
// bytes (see above).
std::FILE* OpenFile(const std::string& path, const char* mode, std::uintmax_t limit = kNoSizeLimit);
// A stream on a regular file of at most `limit` bytes (see above).
std::ifstream OpenInput(const std::string& path, std::ios::openmode mode = std::ios::binary,
                        std::uintmax_t limit = kNoSizeLimit);
std::ofstream OpenOutput(const std::string& path, std::ios::openmode mode = std::ios::binary);

// Whole-file read of a regular file of at most `limit` bytes; nothing when
// the file cannot be read (errno set).
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::uintmax_t limit = kTextFileLimit);

// Writes bytes to a temporary file beside the target, flushes it and renames
// it over the target, so a failed write never leaves a truncated file. The
// temporary files that killed writes of the target left are removed first
// (RemoveInterruptedWrites), so that none stays for good. A
// target that exists keeps its permissions (and owner, where the process may
// set it); a read-only one is refused, and so is one that is no regular
// file (a folder, a device, a FIFO: errno EISDIR or ENODEV), which would
// otherwise be replaced. The temporary file's name is never
// longer than the target's folder allows, however long the target's name.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// Removes what an interrupted write of path left beside it: the temporary
// files that WriteFileAtomic, AppendToFile and CopyFile name for path
// (path's name, ".tmp", the writer's process id, "_" and a count), made by a
// writer known to have ended (one killed during its write): its process no
// longer runs and nobody holds the lock a writer keeps on its temporary
// file while it writes. The temporary file of a writer still at work
// (another program writing the same file now) is left alone, and so is
// every other name. Returns how many were removed.
int RemoveInterruptedWrites(const std::string& path);

// A name for a new temporary file beside path (a Windows path), as
// WriteFileAtomic names its own, for a file another program fills before it
// is renamed over path: RemoveInterruptedWrites(path) removes it once this
// process no longer runs.
std::string TemporaryPathBeside(const std::string& path);

// Appends bytes as a whole: the file is rewritten through a temporary file
// and a rename, so afterwards it holds either its old bytes followed by all
// of bytes or, after any failure (a full disk), its old bytes alone. A file
// that exists but cannot be read is left alone (false). Not for several
// processes appending to one file at once.
bool AppendToFile(const std::string& path, const std::string& bytes);

// False when the file is not there, is read-only or cannot be removed.
bool RemoveFile(const std::string& path);
// Replaces `to`, unless that is read-only.
bool RenameFile(const std::string& from, const std::string& to);
// Copies through a temporary file beside `to` and a rename: a failed copy
// (a full disk, an unreadable source, a read-only `to`) leaves `to` as it
// was. The copy has the source's permissions, as a copy does on Windows.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite = true);
bool CreateFolder(const std::string& path);  // with missing parents

// Names (not paths) of the files in folder that match a pattern with the
// command interpreter's wildcards '*' and '?', without regard to case.
// Only plain files directly in folder are listed, sorted by name.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern);

// Wildcard match of one name, without regard to case.
bool MatchWildcard(const std::string& pattern, const std::string& name);

}  // namespace velmora::platform
