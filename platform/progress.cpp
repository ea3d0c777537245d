/*
 * Holds one process-wide progress, the silent one until another is installed; installing null
 * restores the silent one.
 */
#include "progress.h"

namespace velmora::platform {
namespace {

SilentProgress silent;
Progress* current = &silent;

}  // namespace

Progress& CurrentProgress() { return *current; }

Progress* InstallProgress(Progress* progress) {
  Progress* previous = current;
  current = progress ? progress : &silent;
  return previous;
}

}  // namespace velmora::platform
