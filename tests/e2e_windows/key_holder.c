/* Another Windows program that took the global key first: registers Ctrl+Alt+Q, writes "ready"
 * into the file named on its command line, and waits until it is ended. */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || !RegisterHotKey(NULL, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'Q')) return 1;
  FILE* f = _wfopen(argv[1], L"w");
  if (!f) return 2;
  fputs("ready", f);
  fclose(f);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
  }
  return 0;
}
