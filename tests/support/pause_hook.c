/* A test's way to stop a real program between two of its file operations,
 * without any change to the program: preloaded (LD_PRELOAD) into it, this
 * library counts its calls of rename, renameat, renameat2, unlink, unlinkat
 * and remove. When VELMORA_PAUSE_FILE names a file and the count reaches
 * VELMORA_PAUSE_AT, it makes that file (holding the process id), then waits
 * before the call for as long as the file is there: the test kills the
 * program there, or removes the file to let it go on. Without the variables
 * every call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int calls;

static void PauseBeforeCall(void) {
  const char* file = getenv("VELMORA_PAUSE_FILE");
  const char* at = getenv("VELMORA_PAUSE_AT");
  if (!file || !at || ++calls != atoi(at)) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%d\n", (int)getpid());
  char part[4096];
  snprintf(part, sizeof part, "%s.part", file);
  const int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, text, (size_t)length);
  close(fd);
  if (written != length) return;
  /* Through the real rename: the test sees the whole file or none. */
  int (*real_rename)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (real_rename(part, file) != 0) return;
  const struct timespec pause = {0, 1000000};
  while (access(file, F_OK) == 0) nanosleep(&pause, NULL);
}

#define FORWARD(result, name, params, args)                           \
  result name params {                                                \
    PauseBeforeCall();                                                \
    result(*real) params = (result(*) params)dlsym(RTLD_NEXT, #name); \
    return real args;                                                 \
  }

FORWARD(int, rename, (const char* from, const char* to), (from, to))
FORWARD(int, renameat, (int fromFd, const char* from, int toFd, const char* to),
        (fromFd, from, toFd, to))
FORWARD(int, renameat2, (int fromFd, const char* from, int toFd, const char* to, unsigned flags),
        (fromFd, from, toFd, to, flags))
FORWARD(int, unlink, (const char* path), (path))
FORWARD(int, unlinkat, (int fd, const char* path, int flags), (fd, path, flags))
FORWARD(int, remove, (const char* path), (path))
