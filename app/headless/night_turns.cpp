/*
 * Gives images their turns in order: Add places an image, OpenTurn makes its socket pair and
 * returns the runner's end, End marks it over and closes both ends; after each OpenTurn or End,
 * GiveTurn sends one byte to the first image not over.
 */
#include "app/headless/night_turns.h"

#include <sys/socket.h>
#include <unistd.h>

#include "pipeline/result_freshness.h"

namespace velmora::chain {

namespace {
// Setting -1 lets the destructor close again after End without touching a reused descriptor.
void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
}  // namespace

NightTurns::~NightTurns() {
  for (Image& image : images_) {
    Close(image.ours);
    Close(image.theirs);
  }
}

size_t NightTurns::Add() {
  const std::lock_guard<std::mutex> hold(mutex_);
  images_.emplace_back();
  return images_.size() - 1;
}

int NightTurns::OpenTurn(size_t image) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Image& entry = images_.at(image);
  // Sockets, not a pipe: a byte sent to a runner that has just died is lost
  // without a signal to this program.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  entry.ours = ends[0];
  entry.theirs = ends[1];
  GiveTurn();
  return entry.theirs;
}

void NightTurns::End(size_t image) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Image& entry = images_.at(image);
  entry.ended = true;
  Close(entry.ours);
  Close(entry.theirs);
  GiveTurn();
}

std::optional<timespec> NightTurns::GivenAt(size_t image) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return images_.at(image).givenAt;
}

void NightTurns::GiveTurn() {
  while (first_ < images_.size() && images_[first_].ended) ++first_;
  if (first_ == images_.size()) return;
  Image& next = images_[first_];
  // Waits when that image's pair is not opened yet; givenAt keeps the byte to one send.
  if (next.ours < 0 || next.givenAt) return;
  next.givenAt = pipeline::BatchClockNow();
  const char turn = 't';
  // On a failed send our end closes, so the runner reads end of file and stops.
  if (::send(next.ours, &turn, 1, MSG_NOSIGNAL) != 1) Close(next.ours);
}

}  // namespace velmora::chain
