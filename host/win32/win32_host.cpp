#include "host/win32/win32_host.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <climits>
#include <utility>

#include "host/win32/gbk936.h"
#include "host/win32/resource.h"
#include "host/win32/win32_files.h"
#include "host/win32/win32_http.h"
#include "host/win32/win32_ole.h"
#include "host/win32/win32_web_view.h"
#include "host/win32/win32_window.h"

namespace quarvel::win32 {
namespace {

const wchar_t kPostClass[] = L"QuarvelPosted";

// The timers of the message-only window.
constexpr UINT_PTR kFirstPaintTimer = 1;  // the first paint is on the screen
constexpr UINT_PTR kNoPaintTimer = 2;     // no window painted itself in time

LRESULT CALLBACK PostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPostedMessage) {
    if (auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) host->RunPosted();
    return 0;
  }
  if (message == WM_TIMER && (wParam == kFirstPaintTimer || wParam == kNoPaintTimer)) {
    KillTimer(hwnd, kFirstPaintTimer);
    KillTimer(hwnd, kNoPaintTimer);
    if (auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      host->RunAfterFirstPaint();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Handle(void* p) {
  return static_cast<HWND>(p);
}

}  // namespace

Win32Host::Win32Host() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kPostClass;
  RegisterClassExW(&wc);
  HWND post =
      CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  SetWindowLongPtrW(post, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  postWindow_ = post;
}

Win32Host::~Win32Host() {
  RunPosted();  // windows the program let go of at its end
  for (auto& [form, window] : windows_) {
    window->Detach();
    delete window;
  }
  if (balloon_) DestroyWindow(Handle(balloon_));
  if (postWindow_) {
    SetWindowLongPtrW(Handle(postWindow_), GWLP_USERDATA, 0);
    DestroyWindow(Handle(postWindow_));
  }
}

// Files.

std::optional<Bytes> Win32Host::ReadFileBytes(const Text& path) {
  return win32::ReadFileBytes(path);
}
bool Win32Host::WriteFileBytes(const Text& path, const Bytes& bytes) {
  return win32::WriteFileBytes(path, bytes);
}
bool Win32Host::FileExists(const Text& path) {
  return win32::FileExists(path);
}
bool Win32Host::RemoveFile(const Text& path) {
  return win32::RemoveFile(path);
}
bool Win32Host::MakeDirectory(const Text& path) {
  return win32::MakeDirectory(path);
}

namespace {
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}
}  // namespace

Text Win32Host::RunDirectory() {
  if (!runDirectory_) {
    const std::wstring path = ModulePath();
    const std::size_t slash = path.find_last_of(L"\\/");
    runDirectory_ = ChooseRunDirectory(slash == std::wstring::npos ? L"." : path.substr(0, slash), [] {
      wchar_t appData[MAX_PATH] = {};
      SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appData);
      return appData[0] ? std::wstring(appData) + L"\\Quarvel" : std::wstring();
    });
  }
  return *runDirectory_;
}

Text Win32Host::ProgramFilePath() {
  return FromWide(ModulePath());
}

Text Win32Host::ExecutableName() {
  const std::wstring path = ModulePath();
  const std::size_t slash = path.find_last_of(L"\\/");
  return FromWide(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// Clipboard and events.

Text Win32Host::GetClipboardText() {
  // The text read last is still the clipboard's until its sequence number moves on: a watch
  // once a second then costs nothing.
  const DWORD sequence = GetClipboardSequenceNumber();
  if (clipboardText_ && sequence == clipboardSequence_ && sequence != 0) return *clipboardText_;
  Text text;
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !(opened = OpenClipboard(Handle(postWindow_))); ++attempt) Sleep(10);
  if (!opened) return "";  // held by another program just now: not remembered
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      const std::size_t max = GlobalSize(data) / sizeof(wchar_t);
      std::size_t n = 0;
      while (n < max && p[n]) ++n;
      text = FromWide(std::wstring_view(p, n));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  clipboardSequence_ = sequence;
  clipboardText_ = text;
  return text;
}

void Win32Host::SetClipboardText(const Text& text) {
  const std::wstring wide = ToWide(text);
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !(opened = OpenClipboard(Handle(postWindow_))); ++attempt) Sleep(10);
  if (!opened) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))) {
    auto* p = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(wide.begin(), wide.end(), p);
    p[wide.size()] = L'\0';
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

bool Win32Host::TakeMessage(MSG& msg, bool wait) {
  for (;;) {
    if (!controlsToCome_) {
      if (!wait) return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
      return GetMessageW(&msg, nullptr, 0, 0) != -1;
    }
    // Until the windows made at the start have their controls (just after the first paint),
    // keys and the mouse's messages stay in the queue: taken later, they reach the control
    // under the mouse or with the focus, not the bare window.
    static constexpr std::pair<UINT, UINT> kNotInput[] = {{0, WM_NCMOUSEMOVE - 1},
                                                          {WM_NCXBUTTONDBLCLK + 1, WM_KEYFIRST - 1},
                                                          {WM_KEYLAST + 1, WM_MOUSEFIRST - 1},
                                                          {WM_MOUSEHWHEEL + 1, UINT_MAX}};
    for (const auto& [first, last] : kNotInput)
      if (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE)) return true;
    if (!wait) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT & ~QS_INPUT, MWMO_INPUTAVAILABLE);
  }
}

void Win32Host::ProcessEvents() {
  MSG msg;
  while (TakeMessage(msg, false)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the event loop to see
      break;
    }
    if (TranslateWebViewKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// User interface.

MessageResult Win32Host::ShowMessage(const Text& text, MessageKind kind, const Text& title) {
  UINT flags = MB_TOPMOST | MB_TASKMODAL | MB_SETFOREGROUND;
  switch (kind) {
    case MessageKind::Ok:
      flags |= MB_OK;
      break;
    case MessageKind::Error:
      flags |= MB_OK | MB_ICONERROR;
      break;
    case MessageKind::Question:
      flags |= MB_OK | MB_ICONQUESTION;
      break;
    case MessageKind::YesNo:
      flags |= MB_YESNO;
      break;
    case MessageKind::YesNoCancel:
      flags |= MB_YESNOCANCEL;
      break;
  }
  const std::wstring caption = title.empty() ? ToWide("信息："_gbk) : ToWideLines(title);
  switch (MessageBoxW(nullptr, ToWideLines(text).c_str(), caption.c_str(), flags)) {
    case IDYES:
      return MessageResult::Yes;
    case IDNO:
      return MessageResult::No;
    case IDCANCEL:
      return MessageResult::Cancel;
    case IDABORT:
      return MessageResult::Abort;
    case IDRETRY:
      return MessageResult::Retry;
    case IDIGNORE:
      return MessageResult::Ignore;
    default:
      return MessageResult::Ok;
  }
}

void Win32Host::AttachWindow(Form& form) {
  if (windows_.count(&form)) DetachWindow(form);
  // Windows made before the program's first paint get their controls' windows just after it:
  // the first window is on the screen sooner, drawn whole by itself.
  const bool controlsLater = !afterFirstPaintDone_;
  auto* window = new FormWindow(*this, form, controlsLater);
  windows_[&form] = window;
  if (controlsLater && !controlsToCome_) {
    controlsToCome_ = true;
    if (!painted_) SetTimer(Handle(postWindow_), kNoPaintTimer, 3000, nullptr);
  }
  form.AttachView(window);
  if (const auto it = pendingDropTargets_.find(&form); it != pendingDropTargets_.end()) {
    window->SetDropTarget(it->second);
    pendingDropTargets_.erase(it);
  }
  if (form.visible()) window->WindowChanged(WindowProperty::Visible);
}

void Win32Host::DetachWindow(Form& form) {
  pendingDropTargets_.erase(&form);
  const auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  FormWindow* window = it->second;
  windows_.erase(it);
  window->SetTray(nullptr, L"");
  if (form.view() == window) form.AttachView(nullptr);
  window->Detach();
  // Perhaps called from one of this window's own handlers: deleted once that event is over.
  Post([window] { delete window; });
}

FormWindow* Win32Host::WindowOf(const Form& form) const {
  const auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second;
}

int Win32Host::ScreenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}
int Win32Host::ScreenHeight() {
  return GetSystemMetrics(SM_CYSCREEN);
}

WorkAreaRect Win32Host::WorkArea() {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return {0, 0, ScreenWidth(), ScreenHeight()};
  return {r.left, r.top, r.right, r.bottom};
}

void Win32Host::SetWindowAlpha(Form& form, int opacity) {
  if (FormWindow* window = WindowOf(form)) window->SetAlpha(opacity);
}

void Win32Host::SetTrayIcon(Form& form, TrayIcon icon, const Text& tip) {
  FormWindow* window = WindowOf(form);
  if (!window) return;
  if (icon == TrayIcon::None) {
    window->SetTray(nullptr, L"");
    return;
  }
  const int id = icon == TrayIcon::ShopBox ? kShopBoxIcon : kProgramIcon;
  auto handle =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  window->SetTray(handle, ToWideLines(tip));
}

namespace {

void BuildMenu(HMENU into, const std::vector<MenuItem>& items, std::vector<std::function<void()>>& actions) {
  for (const MenuItem& item : items) {
    if (item.IsSeparator()) {
      AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
    } else if (!item.children.empty()) {
      HMENU sub = CreatePopupMenu();
      BuildMenu(sub, item.children, actions);
      AppendMenuW(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                  ToWideLines(item.text).c_str());
    } else {
      actions.push_back(item.action);
      AppendMenuW(into, MF_STRING, actions.size(), ToWideLines(item.text).c_str());
    }
  }
}

}  // namespace

void Win32Host::PopupMenu(Form& form, const Menu& menu) {
  FormWindow* window = WindowOf(form);
  if (!window) return;
  // The actions are copied: the program's menu may change while this one is open.
  std::vector<std::function<void()>> actions;
  HMENU popup = CreatePopupMenu();
  BuildMenu(popup, menu.items, actions);
  POINT at;
  GetCursorPos(&at);
  // A menu opened from a notification-area icon closes when the user clicks elsewhere only when
  // its window is the foreground one.
  SetForegroundWindow(window->hwnd());
  const auto chosen = static_cast<std::size_t>(TrackPopupMenu(
      popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window->hwnd(), nullptr));
  PostMessageW(window->hwnd(), WM_NULL, 0, 0);
  DestroyMenu(popup);
  if (chosen >= 1 && chosen <= actions.size() && actions[chosen - 1])
    actions[chosen - 1]();  // once it is gone
}

void Win32Host::BeginWindowDrag(Form& form) {
  FormWindow* window = WindowOf(form);
  if (!window || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
  // As a press on a caption bar would: the system moves the window until the button is up.
  ReleaseCapture();
  SendMessageW(window->hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32Host::SetFocus(Control& control) {
  if (FormWindow* window = WindowOf(control.form())) window->Focus(control);
}

void Win32Host::SelectAllText(Control& control) {
  if (FormWindow* window = WindowOf(control.form()))
    if (HWND hwnd = window->HandleOf(control)) SendMessageW(hwnd, EM_SETSEL, 0, -1);
}

bool Win32Host::IsActiveWindow(Form& form) {
  FormWindow* window = WindowOf(form);
  return window && window->hwnd() && GetForegroundWindow() == window->hwnd();
}

// The global key belongs to this thread: its WM_HOTKEY comes to the event loop, not to a window.
constexpr int kHotkeyId = 1;

HotkeyResult Win32Host::SetGlobalHotkey(Form& form, const std::optional<Hotkey>& key) {
  if (hotkeyForm_) UnregisterHotKey(nullptr, kHotkeyId);
  hotkeyForm_ = nullptr;
  if (!key || !key->key) return HotkeyResult::Unavailable;
  UINT mods = MOD_NOREPEAT;
  if (key->modifiers & modifier::kCtrl) mods |= MOD_CONTROL;
  if (key->modifiers & modifier::kAlt) mods |= MOD_ALT;
  if (key->modifiers & modifier::kShift) mods |= MOD_SHIFT;
  if (key->modifiers & modifier::kWin) mods |= MOD_WIN;
  if (!RegisterHotKey(nullptr, kHotkeyId, mods, static_cast<UINT>(key->key->virtualKey)))
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? HotkeyResult::Taken
                                                             : HotkeyResult::Unavailable;
  hotkeyForm_ = &form;
  return HotkeyResult::Registered;
}

void Win32Host::SwitchToThisWindow(Form& form, bool altTab) {
  FormWindow* window = WindowOf(form);
  if (!window) return;
  HWND hwnd = window->hwnd();
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  // The system's own switch brings it forward where SetForegroundWindow would be refused by the
  // foreground lock.
  ::SwitchToThisWindow(hwnd, altTab);
  form.SyncVisible(true);
  form.SyncMinimised(false);
}

std::optional<Text> Win32Host::OpenFileDialog(Control& dialog) {
  FormWindow* window = WindowOf(dialog.form());
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = window ? window->hwnd() : nullptr;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  // The dialog's library, with the shell libraries behind it, is loaded the first time it is
  // needed, not with the program at every start; from the system folder only.
  static const auto open = [] {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    HMODULE library =
        n > 0 && n < MAX_PATH ? LoadLibraryW((std::wstring(folder, n) + L"\\comdlg32.dll").c_str()) : nullptr;
    return library ? reinterpret_cast<decltype(&GetOpenFileNameW)>(
                         reinterpret_cast<void*>(GetProcAddress(library, "GetOpenFileNameW")))
                   : nullptr;
  }();
  UseOle();  // the dialog's folder view is made of COM objects
  if (!open || !open(&ofn)) return std::nullopt;
  file.resize(wcslen(file.c_str()));
  bool ok = false;
  Text path = FromWide(file, &ok);
  if (!ok) return std::nullopt;  // a name GBK cannot hold would name another file
  return path;
}

void Win32Host::ShowBalloonTip(int x, int y, const Text& text) {
  HWND owner = nullptr;
  for (auto& [form, window] : windows_) {
    owner = window->hwnd();
    break;
  }
  if (!balloon_ || balloonOwner_ != owner) {
    if (balloon_) DestroyWindow(Handle(balloon_));
    UseCommonControls();
    balloon_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_BALLOON | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    balloonOwner_ = owner;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = owner;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(Handle(balloon_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(Handle(balloon_), TTM_SETMAXTIPWIDTH, 0, 300);
  }
  static std::wstring shown;
  if (text.empty()) {  // the time is up
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = owner;
    SendMessageW(Handle(balloon_), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    return;
  }
  // One at a time: a new text replaces the one shown.
  shown = ToWideLines(text);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner;
  tool.lpszText = shown.data();
  SendMessageW(Handle(balloon_), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(Handle(balloon_), TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  SendMessageW(Handle(balloon_), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  // It goes away by itself after a while.
  SetTimer(Handle(postWindow_), 1, 6000, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    if (auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      host->ShowBalloonTip(0, 0, {});
  });
}

void Win32Host::RegisterDropTarget(Form& form, Control& dropObject) {
  if (FormWindow* window = WindowOf(form))
    window->SetDropTarget(&dropObject);
  else
    pendingDropTargets_[&form] = &dropObject;
}

// Pages: win32_http.cpp; mail: win32_mail.cpp.

Bytes Win32Host::HttpGet(const Text& url) {
  return FetchPage(url);
}
std::function<Bytes(const Text&)> Win32Host::HttpGetRoutine() {
  return [](const Text& url) { return FetchPage(url); };
}

// The event loop.

int Win32Host::RunEventLoop() {
  if (pendingExit_) return *std::exchange(pendingExit_, std::nullopt);
  inEventLoop_ = true;
  MSG msg;
  int code = 0;
  for (;;) {
    if (!TakeMessage(msg, true)) break;
    if (msg.message == WM_QUIT) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (msg.message == WM_HOTKEY && !msg.hwnd && msg.wParam == kHotkeyId) {
      if (hotkeyForm_ && hotkeyForm_->onHotkey) hotkeyForm_->onHotkey();
      continue;
    }
    if (TranslateWebViewKey(msg)) continue;  // keys typed into a page
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  inEventLoop_ = false;
  RunPosted();
  return code;
}

void Win32Host::EndProgram(int exitCode) {
  if (inEventLoop_)
    PostQuitMessage(exitCode);
  else
    pendingExit_ = exitCode;  // the loop has not started: it ends at once when it does
}

void Win32Host::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(Handle(postWindow_), kPostedMessage, 0, 0);
}

void Win32Host::AfterFirstPaint(std::function<void()> task) {
  if (afterFirstPaintDone_) {
    Post(std::move(task));
    return;
  }
  afterFirstPaint_.push_back(std::move(task));
  // A program whose window never reaches the screen goes on 3 s after asking.
  if (!painted_) SetTimer(Handle(postWindow_), kNoPaintTimer, 3000, nullptr);
}

void Win32Host::WindowPainted() {
  if (painted_) return;
  painted_ = true;
  // A timer's tick comes only once the program has waited for events, and by then Wine has
  // put what was painted on the screen, which a posted task would come before.
  SetTimer(Handle(postWindow_), kFirstPaintTimer, USER_TIMER_MINIMUM, nullptr);
}

void Win32Host::RunAfterFirstPaint() {
  afterFirstPaintDone_ = true;
  // Listed first, as making a control's window may open or close forms (a closed one is deleted
  // only later, and makes nothing).
  std::vector<FormWindow*> waiting;
  for (auto& [form, window] : windows_) waiting.push_back(window);
  for (FormWindow* window : waiting) window->MakeControls();
  controlsToCome_ = false;
  std::vector<std::function<void()>> due;
  due.swap(afterFirstPaint_);
  for (auto& task : due) task();
}

void Win32Host::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(postedLock_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

}  // namespace quarvel::win32
