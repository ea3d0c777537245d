// The order in which the images of a night measured side by side reach the
// reports they share. Each image whose batch file runs gets a turn: a
// connected pair of sockets, whose one end its batch runner inherits and
// reads one byte from before it starts the extractor. The byte goes once
// every image before it is over (its batch run ended, or it had none), so
// the reports grow as when the images are measured one after the other.
// When this program ends, however it ends, its ends of the pairs close and
// a runner still waiting reads the end of the file: it stops.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::chain {

class NightTurns {
 public:
  NightTurns() = default;
  ~NightTurns();
  NightTurns(const NightTurns&) = delete;
  NightTurns& operator=(const NightTurns&) = delete;

  // The next image of the night; its place in the order.
  size_t Add();
  // The end of the image's turn its batch runner reads from (closed on a
  // start: pass it on), or -1 when none could be made.
  int OpenTurn(size_t image);
  // The image is over: its batch run has ended, or it has none. Its end of
  // the turn is closed.
  void End(size_t image);
  // When the image's turn was given, if it was.
  std::optional<timespec> GivenAt(size_t image) const;

 private:
  struct Image {
    int ours = -1, theirs = -1;  // the starter's and the runner's ends
    bool ended = false;
    std::optional<timespec> givenAt;
  };
  void GiveTurn();  // to the first image not over, with the lock held
  mutable std::mutex mutex_;
  std::vector<Image> images_;
  size_t first_ = 0;  // the first image not over
};

}  // namespace velmora::chain
