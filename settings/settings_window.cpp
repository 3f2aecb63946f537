/*
 * Drives the settings window and the actions reachable from it. OnCreate reads the autostart,
 * browser and hot-key settings into the controls. OnDestroy writes the two check boxes back and
 * applies autostart, so closing the window is what commits them. The key box instead commits at
 * once through KeyBoxPressed and ChangeHotkey. ApplyAutostart registers the program and, when no
 * Startup shortcut appears, offers CreateDesktopShortcut, which falls back to ShowShortcutAdvice.
 * The labels open the blog and the Kestrune text.
 */
#include "settings/settings_window.h"

#include "core/config.h"
#include "core/maker.h"
#include "mainwindow/main_window.h"
#include "search/search.h"

namespace quarvel {
namespace {

const char kRegistrationName[] = "Quarvel";
const char kShortcutName[] = "Quarvel.lnk";

Text BlogHome() {
  return address::kBlogUrl;
}

// The blog home page as the contact label writes it: without its final "/".
Text BlogHomeWithoutSlash() {
  Text url = BlogHome();
  // Only one final slash is removed: "a/" becomes "a", and an empty address is returned as it is.
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Text MarkerPath(HostServices& host) {
  // A file beside the running program. ApplyAutostart only checks whether it exists, to decide
  // whether to ask again.
  return host.RunDirectory() + "\\shortcut.ini";
}

}  // namespace

SettingsWindow::SettingsWindow(Program& program)
    : ProgramWindow(program, WindowSpec{.id = WindowId::Settings,
                                        .name = "SettingsWindow",
                                        .caption = "设置 - Quarvel"_gbk,
                                        .rect = {0, 0, 359, 243},
                                        .framed = true}) {
  HostServices& host = program.host;
  onCloseRequest = [&program] { program.DestroyWindow(WindowId::Settings); };
  按钮1.onClick = [&host] { host.SetClipboardText(kMakerContactAddress); };
  // The page opens in the browser picked by the stored useIE value, not by the unsaved tick in
  // this window.
  标签1.onLeftPress = [&program] { OpenPage(program, BlogHomeWithoutSlash(), program.useIE); };
  标签2.onLeftPress = [&program] { RecommendKestrune(program); };
  快捷键框.onKeyCombination = [this](const Text& combination) { KeyBoxPressed(*this, combination); };
}

void SettingsWindow::OnCreate() {
  // The window height follows the copy button: 130 + 24 + 40 = 194 with its spec rect.
  const int height = 按钮1.top() + 按钮1.height() + 40;
  // Centred on the screen, like the slot editor.
  Move((program.host.ScreenWidth() - width()) / 2, (program.host.ScreenHeight() - height) / 2, {}, height);
  // A missing autostart entry counts as "yes".
  选择框_开机自启.SetTicked(ReadConfig(program, "autostart", "yes") == "yes");
  选择框_使用IE打开.SetTicked(program.useIE);
  // When the parsed setting holds no key, the box shows "无".
  快捷键框.SetText(KeyBoxText(ParseHotkey(ReadConfig(program, "Hotkey", DefaultHotkeyText())).key));
}

Text KeyBoxText(const std::optional<Hotkey>& key) {
  return key ? HotkeyText(*key) : "无"_gbk;
}

void KeyBoxPressed(SettingsWindow& s, const Text& combination) {
  std::optional<Hotkey> key;
  // Backspace or Delete alone leaves key empty, which asks ChangeHotkey to turn the global key
  // off.
  if (combination != "Backspace" && combination != "Delete") {
    const HotkeySetting setting = ParseHotkey(combination);
    // An invalid or keyless combination returns before ChangeHotkey, so the stored key and the box
    // stay as they were.
    if (!setting.valid || !setting.key) return;
    key = setting.key;
  }
  // The box changes only when ChangeHotkey reports success.
  if (ChangeHotkey(s.program, key)) s.快捷键框.SetText(KeyBoxText(key));
}

void SettingsWindow::OnDestroy() {
  const bool enabled = 选择框_开机自启.ticked();
  // Applied on every close, even when the tick did not change.
  ApplyAutostart(program, enabled);
  WriteConfig(program, "autostart", enabled ? "yes" : "no");
  const bool ie = 选择框_使用IE打开.ticked();
  WriteConfig(program, "useie", ie ? "yes" : "no");
  // Also updated in memory, so OpenPage calls made after closing use the new choice.
  program.useIE = ie;
}

Text ProgramPath(HostServices& host) {
  return host.ProgramFilePath();
}

void ApplyAutostart(Program& program, bool enabled) {
  HostServices& host = program.host;
  if (!enabled) {
    // Turning autostart off only cancels the registration; no dialog follows.
    host.CancelAutorun(kRegistrationName);
    return;
  }
  // Without a Startup folder the shortcut's name alone would be a path in the current folder,
  // where nothing may be looked at or deleted: that case counts as a failure to register.
  const Text startup = host.SpecialFolder(SpecialFolderKind::Startup);
  const Text startupLink = startup + kShortcutName;
  const Text programPath = ProgramPath(host);
  if (!startup.empty() && host.FileExists(startupLink)) {
    Text target = host.ShortcutTarget(startupLink);
    // One trailing blank is dropped before comparing, so a target read as "path " still matches.
    if (!target.empty() && target.back() == ' ') target.pop_back();
    // If the shortcut already points at this program, nothing more is done. A shortcut to any
    // other file is removed and the registration is made again.
    if (target == programPath) return;
    host.RemoveFile(startupLink);
  }
  host.SetAutorun(kRegistrationName, programPath);
  // The file tells whether it worked, whatever SetAutorun answered.
  if (!startup.empty() && host.FileExists(startupLink)) return;
  // After the user has chosen Cancel once, the marker exists and later failures pass silently.
  if (host.FileExists(MarkerPath(host))) return;
  const MessageResult answer = host.ShowMessage(
      "　　设置开机自启失败！是否在桌面创建程序快捷方式？\r\n"
      "　　点是：尝试在桌面创建本程序的快捷方式；\r\n"
      "　　点否：什么也不做；\r\n"
      "　　点取消，今后遇到相同问题不再询问。"_gbk,
      MessageKind::YesNoCancel, "错误："_gbk);
  // The program ended while the question was open (the tray's "退出"): nobody answered it, and
  // a silence that the user never chose must not be written.
  if (program.ending()) return;
  // No does nothing; only Cancel creates the marker.
  if (answer == MessageResult::Yes)
    CreateDesktopShortcut(program);
  else if (answer == MessageResult::Cancel)
    host.WriteIniValue(MarkerPath(host), "general", std::nullopt);
}

void CreateDesktopShortcut(Program& program) {
  HostServices& host = program.host;
  const Text desktop = host.SpecialFolder(SpecialFolderKind::Desktop);
  // An empty Desktop folder path is treated like a failed creation.
  if (desktop.empty() || !host.CreateShortcut(desktop + kShortcutName, ProgramPath(host), "Quarvel"))
    ShowShortcutAdvice(program);
}

void ShowShortcutAdvice(Program& program) {
  HostServices& host = program.host;
  host.ShowMessage(
      "　　创建桌面快捷方式失败！建议您在程序图标上单击右键，选择“创建快捷方式”，之后再将此快捷方式剪切或"
      "拷贝至启动菜单组。\r\n"
      "　　确定后将打开程序所在目录以及启动菜单组，方便您操作。"_gbk,
      MessageKind::Ok, "错误："_gbk);
  // Opens the program's folder and, when it is known, the Startup folder, so the user can place a
  // shortcut by hand.
  host.ShellOpen(host.RunDirectory() + "\\");
  const Text startup = host.SpecialFolder(SpecialFolderKind::Startup);
  if (!startup.empty()) host.ShellOpen(startup);
}

const Text& KestruneHelpText() {
  // Built once, on the first call, and kept for the program's life; the download address is joined
  // in at that point.
  static const Text text =
      "1　Kestrune的功能\r\n"
      "　　Kestrune是一个划词工具：在任何程序里选中一段文字，就可以把它送去搜索、翻译或复制，"
      "不必再切换窗口。\r\n"
      "2　Kestrune的使用\r\n"
      "　　选中文字有五种方法：按住左键拖选、双击选词、三击选行、按住Shift单击选段、Ctrl+A全选。\r\n"
      "　　暂停和恢复：在它的通知区域图标上点右键选“暂停”或“恢复”，或按热键Ctrl+Alt+K。\r\n"
      "3　Kestrune的下载\r\n"
      "①作者网络U盘（第一时间更新）："_gbk +
      address::kDownloadUrl +
      "\r\n"
      "②天空软件站：http://www.skycn.example/soft/kestrune.html\r\n"
      "③华军软件园：http://www.onlinedown.example/soft/kestrune.htm\r\n"
      "　　\r\n"
      "　　\r\n"
      "　　是否打开作者的网络U盘下载此工具？如已下载，请点“否”返回。\r\n"_gbk;
  return text;
}

void RecommendKestrune(Program& program) {
  const MessageResult answer = program.host.ShowMessage(KestruneHelpText(), MessageKind::YesNo,
                                                        "Quarvel - 推荐您下载使用Kestrune！"_gbk);
  if (answer == MessageResult::Yes) OpenPage(program, address::kDownloadUrl, program.useIE);
}

void CheckForUpdates(Program& program, bool defaultBrowserOnly) {
  // defaultBrowserOnly overrides useIE with false.
  OpenPage(program, BlogHome(), defaultBrowserOnly ? false : program.useIE);
}

}  // namespace quarvel
