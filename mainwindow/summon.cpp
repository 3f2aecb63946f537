// The global key: MainWindow comes forward with the text the user has selected elsewhere as its
// term, or goes away when it is the active window already.
#include "core/config.h"
#include "mainwindow/main_window.h"

namespace quarvel {
namespace {

void ReportTaken(HostServices& host, const Hotkey& key) {
  host.ShowMessage(HotkeyTakenMessage(key), MessageKind::Ok, "Quarvel");
}

}  // namespace

Text HotkeyTakenMessage(const Hotkey& key) {
  return "快捷键 "_gbk + HotkeyText(key) + " 已被其他程序占用。"_gbk;
}

void TakeStoredHotkey(MainWindow& w) {
  Program& p = w.program;
  const HotkeySetting setting = ParseHotkey(ReadConfig(p, "Hotkey", DefaultHotkeyText()));
  // A value that names no key takes none, as "none" does.
  if (!setting.key) return;
  const Hotkey key = *setting.key;
  switch (p.host.SetGlobalHotkey(w, key)) {
    case HotkeyResult::Registered:
      p.hotkey = key;
      break;
    case HotkeyResult::Taken: {
      // Once the start-up is over: the windows are on the screen before the message.
      HostServices& host = p.host;
      host.Post([&host, key] { ReportTaken(host, key); });
      break;
    }
    case HotkeyResult::Unavailable:
      break;
  }
}

bool ChangeHotkey(Program& program, const std::optional<Hotkey>& key) {
  HostServices& host = program.host;
  MainWindow& w = program.mainWindow();
  if (!key) {
    if (program.hotkey) host.SetGlobalHotkey(w, std::nullopt);
    program.hotkey.reset();
  } else if (!(program.hotkey && *program.hotkey == *key)) {
    const HotkeyResult result = host.SetGlobalHotkey(w, key);
    if (result == HotkeyResult::Taken) {
      ReportTaken(host, *key);
      if (program.hotkey) host.SetGlobalHotkey(w, program.hotkey);
      return false;
    }
    program.hotkey = result == HotkeyResult::Registered ? key : std::nullopt;
  }
  WriteConfig(program, "Hotkey", HotkeyText(key));
  return true;
}

void SummonMainWindow(MainWindow& w, bool toggle) {
  HostServices& host = w.program.host;
  if (toggle && w.visible() && !w.minimised() && host.IsActiveWindow(w)) {
    // As the close button, to the notification area or else minimised; but not minimised on
    // the way to the notification area: a window manager still minimising it when the next
    // press shows it again would leave it minimised.
    if (host.HasNotificationArea())
      w.SetVisible(false);
    else
      w.SetMinimised(true);
    return;
  }
  // The term first, so that the window comes up with it.
  const Text selected = host.GetSelectionText();
  if (!selected.empty()) {
    w.编辑框1.SetText(selected);
    // The user's own term, not a preset hot-search hint.
    w.编辑框1.SetTextColour(colour::kEditText);
  }
  // Restored, shown and raised in one step: a window put away by its close button is minimised
  // as well, and showing it first would map it minimised and restore it after, which a window
  // manager may still be busy with.
  host.SwitchToThisWindow(w, true);
  host.SetFocus(w.编辑框1);
  host.SelectAllText(w.编辑框1);
}

}  // namespace quarvel
