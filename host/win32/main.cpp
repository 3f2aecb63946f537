// Quarvel on Windows.
#include <windows.h>

#include <ole2.h>

#include "core/program.h"
#include "host/win32/win32_host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // OLE for drops, COM for shortcut files; both on this, the user-interface thread.
  if (FAILED(OleInitialize(nullptr))) return 1;
  int exitCode = 0;
  {
    quarvel::win32::Win32Host host;
    quarvel::Program program(host);
    exitCode = program.Run();
  }
  OleUninitialize();
  return exitCode;
}
