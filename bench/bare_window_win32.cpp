// The floor for quarvel.exe's start-up figure: a bare Win32 window of MainWindow's size and place
// with one Chinese label, painted green like MainWindow's title bar, built the same way.
#include <windows.h>

static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hbrBackground = CreateSolidBrush(RGB(0, 128, 0));
  wc.lpszClassName = L"Bare";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"Bare", L"Bare", WS_POPUP, 1490, 936, 426, 100, nullptr,
                                nullptr, instance, nullptr);
  HWND label = CreateWindowExW(0, L"STATIC", L"Quarvel v2.16 谷歌", WS_CHILD | WS_VISIBLE, 8, 40, 200, 20,
                               window, nullptr, instance, nullptr);
  // The font the program asks for.
  HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Microsoft YaHei");
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ShowWindow(window, SW_SHOW);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
