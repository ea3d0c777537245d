// The shell's "open" of a web address: the page goes to the user's web
// browser. The desktop program installs an opener that hands the address to
// the desktop (platform/qt); window-free programs have none, and tests
// install a recorder to read the addresses instead of opening a browser.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::platform {

using BrowserOpener = std::function<void(const std::string& address)>;

// Hands the address to the installed opener; nothing without one. Like the
// shell's open, it reports nothing back.
void OpenInBrowser(const std::string& address);
// Installs an opener and returns the previous one.
BrowserOpener InstallBrowserOpener(BrowserOpener opener);

// Records the addresses opened while it lives, then puts the previous
// opener back.
class ScopedBrowserRecorder {
 public:
  ScopedBrowserRecorder();
  ~ScopedBrowserRecorder();
  ScopedBrowserRecorder(const ScopedBrowserRecorder&) = delete;
  ScopedBrowserRecorder& operator=(const ScopedBrowserRecorder&) = delete;
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  std::vector<std::string> addresses_;
  BrowserOpener previous_;
};

}  // namespace velmora::platform
