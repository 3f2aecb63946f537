/* Prints the visible windows of the desktop with their texts, for the tests, in UTF-8: a line
   "window<TAB>class<TAB>title" for each top-level window, followed by a line
   "child<TAB>class<TAB>x,y,width,height<TAB>text" for each of its child windows (the place in
   the top-level window's client area). The texts are asked of the windows themselves, so an edit
   box gives what it holds now. */
#include <windows.h>

#include <stdio.h>

static void put(const wchar_t* text) {
  static char utf8[65536];
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) > 0) fputs(utf8, stdout);
}

static void text_of(HWND window, wchar_t* text, int size) {
  DWORD_PTR ignored;
  text[0] = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &ignored))
    text[0] = 0;
  text[size - 1] = 0;
  for (wchar_t* c = text; *c; ++c)
    if (*c == L'\t' || *c == L'\r' || *c == L'\n') *c = L' ';
}

static BOOL CALLBACK child(HWND window, LPARAM top) {
  static wchar_t name[256], text[8192];
  RECT r;
  if (!IsWindowVisible(window)) return TRUE;
  GetClassNameW(window, name, 256);
  text_of(window, text, 8192);
  GetWindowRect(window, &r);
  MapWindowPoints(NULL, (HWND)top, (POINT*)&r, 2);
  fputs("child\t", stdout);
  put(name);
  printf("\t%ld,%ld,%ld,%ld\t", r.left, r.top, r.right - r.left, r.bottom - r.top);
  put(text);
  putchar('\n');
  return TRUE;
}

static BOOL CALLBACK top_level(HWND window, LPARAM unused) {
  static wchar_t name[256], text[8192];
  (void)unused;
  if (!IsWindowVisible(window)) return TRUE;
  GetClassNameW(window, name, 256);
  text_of(window, text, 8192);
  fputs("window\t", stdout);
  put(name);
  putchar('\t');
  put(text);
  putchar('\n');
  EnumChildWindows(window, child, (LPARAM)window);
  return TRUE;
}

int main(void) {
  EnumWindows(top_level, 0);
  return 0;
}
