/*
 * Keeps one process-wide opener for OpenInBrowser to call; tests swap in a recorder and get the
 * previous opener back when it goes out of scope.
 */
#include "platform/browser.h"

#include <utility>

namespace velmora::platform {
namespace {

BrowserOpener& CurrentOpener() {
  static BrowserOpener opener;
  return opener;
}

}  // namespace

void OpenInBrowser(const std::string& address) {
  if (CurrentOpener()) CurrentOpener()(address);
}

BrowserOpener InstallBrowserOpener(BrowserOpener opener) {
  return std::exchange(CurrentOpener(), std::move(opener));
}

// addresses_ is declared before previous_, so it already exists when the recording lambda is
// installed.
ScopedBrowserRecorder::ScopedBrowserRecorder()
    : previous_(InstallBrowserOpener(
          [this](const std::string& address) { addresses_.push_back(address); })) {}

ScopedBrowserRecorder::~ScopedBrowserRecorder() { InstallBrowserOpener(std::move(previous_)); }

}  // namespace velmora::platform
