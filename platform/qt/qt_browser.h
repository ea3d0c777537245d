// The desktop's web browser as the opener of web addresses.
#pragma once

namespace velmora::platform {

// Addresses go to QDesktopServices; the text is taken tolerantly, as a
// browser's address bar takes it.
void InstallQtBrowserOpener();

}  // namespace velmora::platform
