// Quarvel on Windows.
#include <windows.h>

#include <ole2.h>

#include "core/program.h"
#include "host/win32/win32_host.h"
#include "host/win32/win32_ole.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // OLE and COM start on this, the user-interface thread, when first needed (win32_ole.h).
  int exitCode = 0;
  {
    quarvel::win32::Win32Host host;
    quarvel::Program program(host);
    exitCode = program.Run();
  }
  quarvel::win32::EndOle();
  return exitCode;
}
