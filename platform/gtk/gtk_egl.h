// EGL in the application process: left to the web process, which draws.
#pragma once

namespace tarsel::platform::gtk {

// With the DMA-BUF renderer off, the application process draws the page's
// pictures from shared memory and needs no EGL display; WebKit opens one
// anyway, and with it loads Mesa's driver and libLLVM. This makes EGL find
// no driver in this process, while the processes it starts still find
// theirs. Nothing when the DMA-BUF renderer is on. prepareWebKitEnvironment
// calls it once it has set the renderer's variable, before any other thread
// runs.
void leaveEglToTheWebProcess();

}  // namespace tarsel::platform::gtk
