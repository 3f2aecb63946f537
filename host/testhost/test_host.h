#pragma once
// A host for the tests: it records every platform call, answers from a script, keeps files in
// a temporary folder and runs the windows' timers on a virtual clock.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/host_services.h"

namespace quarvel {

class TestHost : public HostServices {
 public:
  TestHost();
  ~TestHost() override;

  // --- Script and records -------------------------------------------------------------
  // The folder standing in for the program's folder: a fresh temporary folder per host.
  std::string nativeRunDirectory;  // UTF-8, with slashes
  std::string NativePath(const std::string& name) const { return nativeRunDirectory + "/" + name; }

  struct Message {
    Text text;
    MessageKind kind;
    Text title;
  };
  std::vector<Message> messages;
  std::deque<MessageResult> messageAnswers;  // answers in turn; OK when empty
  // Runs while a message box is open, as the events that a modal box's loop handles would.
  std::function<void()> whileMessageShown;

  // Menu choices in turn, each a path of item texts (GBK) from the top of the menu; an empty
  // path dismisses the menu. Without a script every menu is dismissed.
  std::deque<std::vector<Text>> menuChoices;
  std::vector<std::string> menusShown;  // menu names, in order

  struct Run {
    Text commandLine;
    bool wait;
    ShowMode mode;
  };
  std::vector<Run> runs;
  bool runProgramSucceeds = true;
  std::map<Text, Text> registry;  // path -> value
  std::set<Text> systemFiles;     // paths outside the program's folder that FileExists sees

  Text clipboard;
  Text selection;                  // the text selected in another program
  Form* activeWindow = nullptr;    // the window that has the keyboard
  Control* allSelected = nullptr;  // the edit box whose whole text SelectAllText selected last
  // The global key: the written forms that other programs hold, the one this program holds,
  // and each change ("take <key>", "let go"). Where hotkeysWork is false no key can be taken.
  std::set<Text> heldElsewhere;
  std::optional<Text> hotkey;
  Form* hotkeyForm = nullptr;
  std::vector<Text> hotkeyCalls;
  bool hotkeysWork = true;
  int screenWidth = 1920, screenHeight = 1080;
  int screenLeft = 0, screenTop = 0;
  bool notificationArea = true;
  WorkAreaRect workArea{0, 0, 1920, 1040};
  std::deque<int> randomAnswers;  // RandomInt answers in turn; low when empty

  std::map<WindowId, int> windowAlpha;
  // Each time a window was put on top, in order: switched on, or put above again while on.
  std::vector<WindowId> putOnTop;
  struct Tray {
    TrayIcon icon;
    Text tip;
  };
  std::map<WindowId, Tray> trayIcons;
  struct Balloon {
    int x, y;
    Text text;
    long long atMs;
  };
  std::vector<Balloon> balloons;
  Control* focused = nullptr;
  std::vector<WindowId> dropTargets;
  int windowDrags = 0;
  std::vector<WindowId> switchedTo;
  std::vector<Text> shellOpened;
  std::optional<int> endedWith;  // the exit code once EndProgram was called

  // HttpGet from any thread: each address is noted and answered by the routine (empty bytes
  // when there is none). Worker threads keep a share of this, so they may outlive the host.
  struct Http {
    std::mutex lock;
    std::function<Bytes(const Text&)> answer;
    std::vector<Text> requests;
  };
  std::shared_ptr<Http> http = std::make_shared<Http>();
  void AnswerHttp(std::function<Bytes(const Text&)> answer);
  std::vector<Text> HttpRequests() const;
  // Shortcuts are files whose bytes are the target; SetAutorun makes one in the Startup folder
  // when autorunWorks and the target exists, CancelAutorun deletes it.
  bool autorunWorks = true;
  bool shortcutsWork = true;
  std::vector<SpecialFolderKind> missingFolders;  // SpecialFolder answers "" for these
  struct ShortcutMade {
    Text link, target, description;
  };
  std::vector<ShortcutMade> shortcutsMade;
  std::vector<Text> autorunCalls;  // "set <name> <target>" or "cancel <name>"

  // Paths the file dialog answers in turn; nullopt (or an empty queue) is a cancelled dialog.
  std::deque<std::optional<Text>> fileDialogAnswers;

  // The mail operations in order: "connect <server> <port> <login> <password> <timeout>",
  // "clear", "attach <path>", "send", "disconnect". Sent mails are kept whole.
  std::vector<Text> smtpCalls;
  bool smtpConnects = false;
  Text smtpSendResult;  // what SmtpSend answers ("" is success)
  struct Mail {
    Text subject, body, recipient, sender;
    std::vector<Text> attachments;
  };
  std::vector<Mail> mails;

  // Waiting for a worker while handling events (HandleEventsWhileRunning): each slice of the
  // wait first runs whileWaiting, as an event that comes in meanwhile, then gives the worker up
  // to workerGraceMs of real time; a worker that has not ended by then lets the slice pass on
  // the virtual clock (timers that fall due tick). A test of a worker that never ends sets the
  // grace short (from any thread: a scripted answer that stalls may set it itself); the default
  // lets a worker that answers at once always end within its slice.
  std::function<void()> whileWaiting;
  std::atomic<int> workerGraceMs = 5000;
  int waitSlices = 0;  // slices waited so far

  // --- Virtual clock --------------------------------------------------------------------
  long long nowMs() const { return nowMs_; }
  // Lets ms milliseconds pass: every timer that falls due ticks, in order of time.
  void Advance(long long ms);
  // Runs the tasks handed to Post.
  void RunPosted();

  // --- HostServices ---------------------------------------------------------------------
  std::optional<Bytes> ReadFileBytes(const Text& path) override;
  bool WriteFileBytes(const Text& path, const Bytes& bytes) override;
  bool FileExists(const Text& path) override;
  bool RemoveFile(const Text& path) override;
  bool MakeDirectory(const Text& path) override;
  Text RunDirectory() override;
  Text ExecutableName() override { return "quarvel"; }
  Text SpecialFolder(SpecialFolderKind kind) override;
  Text ReadRegistryText(const Text& path, const Text& defaultValue) override;
  bool RunProgram(const Text& commandLine, bool wait, ShowMode mode) override;
  void ShellOpen(const Text& path) override { shellOpened.push_back(path); }
  bool CreateShortcut(const Text& linkPath, const Text& target, const Text& description) override;
  Text ShortcutTarget(const Text& linkPath) override;
  bool SetAutorun(const Text& name, const Text& target) override;
  bool CancelAutorun(const Text& name) override;
  Text GetClipboardText() override { return clipboard; }
  void SetClipboardText(const Text& text) override { clipboard = text; }
  Text GetSelectionText() override { return selection; }
  void SelectAllText(Control& control) override { allSelected = &control; }
  bool IsActiveWindow(Form& form) override { return activeWindow == &form; }
  HotkeyResult SetGlobalHotkey(Form& form, const std::optional<Hotkey>& key) override;
  // Presses the global key: its form hears it.
  void PressHotkey();
  void SeedRandom() override {}
  int RandomInt(int low, int high) override;
  void ProcessEvents() override { RunPosted(); }
  long long SteadyClockMs() override { return nowMs_; }
  void HandleEventsWhileRunning(const ThreadHandle& worker, int ms) override;
  MessageResult ShowMessage(const Text& text, MessageKind kind, const Text& title) override;
  void AttachWindow(Form& form) override;
  void DetachWindow(Form& form) override;
  int ScreenWidth() override { return screenWidth; }
  int ScreenHeight() override { return screenHeight; }
  int ScreenLeft() override { return screenLeft; }
  int ScreenTop() override { return screenTop; }
  WorkAreaRect WorkArea() override { return workArea; }
  bool HasNotificationArea() override { return notificationArea; }
  void SetWindowAlpha(Form& form, int opacity) override;
  void SetTrayIcon(Form& form, TrayIcon icon, const Text& tip) override;
  void PopupMenu(Form& form, const Menu& menu) override;
  void BeginWindowDrag(Form&) override { ++windowDrags; }
  void SetFocus(Control& control) override { focused = &control; }
  void SwitchToThisWindow(Form& form, bool altTab) override;
  std::optional<Text> OpenFileDialog(Control& dialog) override;
  void ShowBalloonTip(int x, int y, const Text& text) override { balloons.push_back({x, y, text, nowMs_}); }
  void RegisterDropTarget(Form& form, Control&) override { dropTargets.push_back(form.id()); }
  Bytes HttpGet(const Text& url) override;
  std::function<Bytes(const Text&)> HttpGetRoutine() override;
  bool SmtpConnect(const Text& server, int port, const Text& login, const Text& password,
                   int timeoutMs) override;
  void SmtpClearAttachments() override;
  bool SmtpAddAttachment(const Text& path) override;
  Text SmtpSend(const Text& subject, const Text& body, const Text& recipient, const Text& sender) override;
  void SmtpDisconnect() override { smtpCalls.push_back("disconnect"); }
  int RunEventLoop() override { return endedWith.value_or(0); }
  void EndProgram(int exitCode) override { endedWith = exitCode; }
  void Post(std::function<void()> task) override { posted_.push_back(std::move(task)); }

 private:
  class View;
  std::map<Form*, std::unique_ptr<View>> views_;
  std::deque<std::function<void()>> posted_;
  long long nowMs_ = 0;
  friend class View;
  std::map<Timer*, long long> deadlines_;
  std::vector<Text> attachments_;
};

}  // namespace quarvel
