#pragma once
// Win32Host: the program's platform operations on Windows, with the Win32 API only.
//
// Each Form shown by the program becomes a FormWindow: a top-level window that paints its labels
// and shape boxes itself, with child windows for the other controls. Texts cross to the system as
// wide characters through code page 936, so that Chinese shows whatever the system's own ANSI
// code page is. The shell, registry and shortcut operations are in win32_shell.cpp; drops in
// win32_drop.cpp; web pages in win32_http.cpp; mail in win32_mail.cpp.
//
// windows.h stays out of this header: its macros would rename methods of the program's classes.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/host_services.h"

struct tagMSG;

namespace quarvel::win32 {

class FormWindow;
struct MailSession;

class Win32Host : public HostServices {
 public:
  // Made on the user-interface thread, which starts OLE when it first needs it (win32_ole.h).
  Win32Host();
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  std::optional<Bytes> ReadFileBytes(const Text& path) override;
  bool WriteFileBytes(const Text& path, const Bytes& bytes) override;
  bool FileExists(const Text& path) override;
  bool RemoveFile(const Text& path) override;
  bool MakeDirectory(const Text& path) override;
  Text RunDirectory() override;
  Text ExecutableName() override;
  Text ProgramFilePath() override;  // also when RunDirectory is the user's folder
  Text SpecialFolder(SpecialFolderKind kind) override;

  Text ReadRegistryText(const Text& path, const Text& defaultValue) override;
  bool RunProgram(const Text& commandLine, bool wait, ShowMode mode) override;
  void ShellOpen(const Text& path) override;
  bool CreateShortcut(const Text& linkPath, const Text& target, const Text& description) override;
  Text ShortcutTarget(const Text& linkPath) override;
  bool SetAutorun(const Text& name, const Text& target) override;
  bool CancelAutorun(const Text& name) override;

  Text GetClipboardText() override;
  void SetClipboardText(const Text& text) override;
  void ProcessEvents() override;

  MessageResult ShowMessage(const Text& text, MessageKind kind, const Text& title) override;
  void AttachWindow(Form& form) override;
  void DetachWindow(Form& form) override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  WorkAreaRect WorkArea() override;
  void SetWindowAlpha(Form& form, int opacity) override;
  void SetTrayIcon(Form& form, TrayIcon icon, const Text& tip) override;
  void PopupMenu(Form& form, const Menu& menu) override;
  void BeginWindowDrag(Form& form) override;
  void SetFocus(Control& control) override;
  void SelectAllText(Control& control) override;
  bool IsActiveWindow(Form& form) override;
  HotkeyResult SetGlobalHotkey(Form& form, const std::optional<Hotkey>& key) override;
  void SwitchToThisWindow(Form& form, bool altTab) override;
  std::optional<Text> OpenFileDialog(Control& dialog) override;
  void ShowBalloonTip(int x, int y, const Text& text) override;
  void RegisterDropTarget(Form& form, Control& dropObject) override;

  // Pages with WinHTTP (win32_http.cpp); the routine for workers holds no pointer to the host.
  Bytes HttpGet(const Text& url) override;
  std::function<Bytes(const Text&)> HttpGetRoutine() override;
  // Mail with Winsock and SChannel (win32_mail.cpp).
  bool SmtpConnect(const Text& server, int port, const Text& login, const Text& password,
                   int timeoutMs) override;
  void SmtpClearAttachments() override;
  bool SmtpAddAttachment(const Text& path) override;
  Text SmtpSend(const Text& subject, const Text& body, const Text& recipient, const Text& sender) override;
  void SmtpDisconnect() override;

  int RunEventLoop() override;
  void EndProgram(int exitCode) override;
  void Post(std::function<void()> task) override;
  void AfterFirstPaint(std::function<void()> task) override;

  FormWindow* WindowOf(const Form& form) const;
  // Runs the tasks handed to Post (on the user-interface thread).
  void RunPosted();
  // A form's window has painted itself.
  void WindowPainted();
  // Runs the tasks handed to AfterFirstPaint (from the message-only window's timer).
  void RunAfterFirstPaint();

 private:
  // The next message, waiting for one if asked; false when there is none or the queue failed.
  bool TakeMessage(tagMSG& msg, bool wait);

  std::map<const Form*, FormWindow*> windows_;
  std::map<const Form*, Control*> pendingDropTargets_;
  bool inEventLoop_ = false;
  std::optional<int> pendingExit_;
  Form* hotkeyForm_ = nullptr;  // the form the global key reaches, while one is registered
  void* postWindow_ = nullptr;  // HWND of the message-only window that runs posted tasks
  std::mutex postedLock_;
  std::deque<std::function<void()>> posted_;
  bool painted_ = false;              // some window has painted itself
  bool afterFirstPaintDone_ = false;  // and the tasks waiting for that have run
  bool controlsToCome_ = false;       // windows wait for their controls until then
  std::vector<std::function<void()>> afterFirstPaint_;
  void* balloon_ = nullptr;  // HWND of the balloon tool-tip
  void* balloonOwner_ = nullptr;
  unsigned long clipboardSequence_ = 0;
  std::optional<Text> clipboardText_;  // the clipboard's text until its sequence number changes
  std::shared_ptr<MailSession> mail_;  // made by the first mail operation
  std::optional<Text> runDirectory_;
};

}  // namespace quarvel::win32
