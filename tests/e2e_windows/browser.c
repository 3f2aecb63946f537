/* A stand-in for a web browser on Windows: it notes the arguments it was started with, each
   followed by a zero byte, one start a line, in UTF-8, in the file beside it whose name is its
   own with ".log" added. */
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  lstrcatW(path, L".log");
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return 1;
  HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
  if (log == INVALID_HANDLE_VALUE) return 1;
  static char buffer[65536];
  int used = 0;
  for (int i = 1; i < count; ++i) {
    int m = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, buffer + used, (int)sizeof buffer - used - 1, NULL,
                                NULL);
    if (m <= 0) return 1;
    used += m; /* m counts the zero byte */
  }
  buffer[used++] = '\n';
  DWORD written = 0;
  WriteFile(log, buffer, (DWORD)used, &written, NULL);
  CloseHandle(log);
  return 0;
}
