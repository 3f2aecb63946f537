/*
 * Program keeps one slot per WindowId, makes windows through a factory switch, and removes them in
 * two steps. DestroyWindow runs the window's destruction handler and detaches it at once, but
 * frees it later through a shared Retired record. A busy count, raised around creation handlers
 * and worker waits, keeps retired windows alive while any such handler is still running. A posted
 * task frees them only when that count is zero. Quit writes MainWindow's switches to the
 * configuration before it ends the event loop.
 */
#include "core/program.h"

#include "core/config.h"
#include "mainwindow/main_window.h"
#include "online/mini_web.h"
#include "online/notice.h"
#include "online/shop_box.h"
#include "settings/button_setup_window.h"
#include "settings/feedback_window.h"
#include "settings/settings_window.h"

namespace quarvel {
namespace {

// Any id without a case gives nullptr, which LoadWindow hands on to its caller.
std::unique_ptr<ProgramWindow> MakeWindow(Program& program, WindowId id) {
  switch (id) {
    case WindowId::Main:
      return std::make_unique<MainWindow>(program);
    case WindowId::ButtonSetup:
      return std::make_unique<ButtonSetupWindow>(program);
    case WindowId::MiniWeb:
      return std::make_unique<MiniWebWindow>(program);
    case WindowId::ShopBox:
      return std::make_unique<ShopBoxWindow>(program);
    case WindowId::Settings:
      return std::make_unique<SettingsWindow>(program);
    case WindowId::Feedback:
      return std::make_unique<FeedbackWindow>(program);
    default:
      return nullptr;
  }
}

// The id's numeric value indexes windows_, so every WindowId used here must be below its six
// slots.
std::size_t Slot(WindowId id) {
  return static_cast<std::size_t>(id);
}

}  // namespace

Program::Program(HostServices& host)
    : host(host), noticeFetch(std::make_shared<FetchPair>()), miniWebFetch(std::make_shared<FetchPair>()) {}

// Loaded windows are only detached here; windows_ frees them after this body.
Program::~Program() {
  for (auto& window : windows_)
    if (window) host.DetachWindow(*window);
}

int Program::Run() {
  LoadWindow(WindowId::Main);
  return host.RunEventLoop();
}

void Program::Quit() {
  // The settings window stores its ticks whenever and however it closes.
  if (IsWindowLoaded(WindowId::Settings)) DestroyWindow(WindowId::Settings);
  // This needs the main window to be loaded, which Run does first.
  MainWindow& w = mainWindow();
  WriteConfig(*this, "Trans", w.标签_透明度.text());
  WriteConfig(*this, "OnTop", IsAlwaysOnTopOn(w) ? "yes" : "no");
  WriteConfig(*this, "MonitorClip", IsClipboardWatched(w) ? "yes" : "no");
  // The cast relies on the ShopBox slot holding only the ShopBoxWindow that MakeWindow creates.
  if (auto* shopBox = static_cast<ShopBoxWindow*>(Window(WindowId::ShopBox))) {
    SaveShopBox(*shopBox);
    DestroyWindow(WindowId::ShopBox);
  }
  host.SetTrayIcon(w, TrayIcon::None, {});
  // Set before EndProgram, so a WaitForWorker in progress stops waiting and callers of ending()
  // know a box was not answered.
  ending_ = true;
  host.EndProgram(0);
}

Form* Program::LoadWindow(WindowId id) {
  if (Form* existing = Window(id)) {
    host.SwitchToThisWindow(*existing, false);
    return existing;
  }
  std::unique_ptr<ProgramWindow> window = MakeWindow(*this, id);
  if (!window) return nullptr;
  ProgramWindow& w = *window;
  // The window is stored before OnCreate, so Window(id) finds it while its handler runs, and
  // another LoadWindow for the id only activates it.
  windows_[Slot(id)] = std::move(window);
  host.AttachWindow(w);
  // The creation handler counts as busy because it may wait for a worker, and a window destroyed
  // meanwhile must not be freed under it.
  ++retired_->busy;
  w.OnCreate();
  // The events its handler let through may have closed the window again.
  const bool stillThere = Window(id) == &w;
  if (stillThere) w.SetVisible(true);
  if (--retired_->busy == 0) FreeRetiredLater();
  return stillThere ? &w : nullptr;
}

void Program::DestroyWindow(WindowId id) {
  // Moving the window out empties the slot first, so IsWindowLoaded is false during OnDestroy and
  // a repeated call returns at once.
  std::unique_ptr<Form> window = std::move(windows_[Slot(id)]);
  if (!window) return;
  static_cast<ProgramWindow&>(*window).OnDestroy();
  host.DetachWindow(*window);
  // The window's own handler may be running still: free it once that event is over, and not
  // while a handler waits for a worker (the events it lets through are not the end of its own).
  retired_->windows.push_back(std::move(window));
  FreeRetiredLater();
}

void Program::FreeRetiredLater() {
  if (retired_->windows.empty()) return;
  // The task holds its own reference to Retired, so it can run after Program is gone. While busy
  // is nonzero it frees nothing, and the next drop to zero posts again.
  host.Post([retired = retired_] {
    if (retired->busy == 0) retired->windows.clear();
  });
}

void Program::WaitForWorker(const ThreadHandle& worker, int timeoutMs) {
  ++retired_->busy;
  WaitHandlingEvents(host, worker, timeoutMs, [this] { return ending_; });
  if (--retired_->busy == 0) FreeRetiredLater();
}

bool Program::IsWindowLoaded(WindowId id) const {
  return windows_[Slot(id)] != nullptr;
}

Form* Program::Window(WindowId id) const {
  return windows_[Slot(id)].get();
}

MainWindow& Program::mainWindow() const {
  return static_cast<MainWindow&>(*windows_[Slot(WindowId::Main)]);
}

}  // namespace quarvel
