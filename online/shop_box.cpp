/*
 * The shop box is a small borderless window that shows a page written beside the program, with a
 * tray icon and two menus. The constructor wires the labels, the tray events and both menus to the
 * free functions below. OnCreate writes the page, then reads the transparency and position from
 * PelloretBox.ini, falling back to 20 and 中下. It applies both, sets the tray icon and starts the
 * one-second on-top timer. The menu actions keep the current settings in Program's shopBoxTrans
 * and shopBoxPosition, and WriteShopBoxSettings copies them to the ini when the box is closed or
 * the tray menu's exit is chosen.
 */
#include "online/shop_box.h"

#include <limits>

#include "mainwindow/main_window.h"
#include "resources/addresses.h"
#include "resources/shop_box_page.h"
#include "search/search.h"
#include "settings/settings_window.h"

namespace quarvel {
namespace {

ShopBoxWindow* LoadedShopBox(Program& program) {
  return static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox));
}

// Every link of the box opens in the default browser, whatever the use-IE setting says.
void OpenInDefaultBrowser(Program& program, const Text& address) {
  OpenPage(program, address, false);
}

// Toward zero; a number beyond the range of int (a hand-edited file) stops at its end.
int TruncateToInt(double value) {
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  // Only NaN fails value == value, and it becomes 0; otherwise the cast truncates, so 35.7 gives
  // 35 and -2.9 gives -2.
  return value == value ? static_cast<int>(value) : 0;
}

}  // namespace

Text ShopChannelLink() {
  return address::kShopChannelUrl;
}

ShopBoxWindow::ShopBoxWindow(Program& program)
    : ProgramWindow(program, WindowSpec{.id = WindowId::ShopBox,
                                        .name = "ShopBoxWindow",
                                        .caption = "Pelloret，便捷搜宝入口"_gbk,
                                        .rect = {50, 50, 234, 62},
                                        .framed = false,
                                        .backColour = colour::kDarkOrange}) {
  HostServices& host = program.host;
  标签_拖动柄.onLeftPress = [this, &host] { host.BeginWindowDrag(*this); };
  标签_更多按钮.onLeftPress = [this] { ShopBoxMorePressed(*this); };
  标签_关闭按钮.onLeftPress = [this] {
    SetVisible(false);
    WriteShopBoxSettings(*this);
  };
  // The window's own close request only hides the box and saves its settings, as the × label does;
  // it does not destroy the box.
  onCloseRequest = 标签_关闭按钮.onLeftPress;
  时钟_总在最前.onTick = [this] { ShopBoxTopTick(*this); };
  超文本浏览框.onNewWindow = [&program](const Text& address) { OpenInDefaultBrowser(program, address); };
  onTrayEvent = [this, &host](int code) {
    // Tray code 1 brings the box forward; any other code pops up the tray menu.
    if (code == 1)
      ShowShopBox(*this);
    else
      host.PopupMenu(*this, 托盘菜单);
  };

  const auto channel = [&program] { OpenInDefaultBrowser(program, ShopChannelLink()); };
  const auto miniWeb = [&program] { program.LoadWindow(WindowId::MiniWeb); };
  托盘菜单.items = {{"显示主窗口"_gbk, [this] { ShowShopBox(*this); }},
                    {"-"},
                    {"淘宝淘实惠"_gbk, channel},
                    {"-"},
                    {"特别推荐"_gbk, miniWeb},
                    {"-"},
                    {"检查更新"_gbk, [&program] { CheckForUpdates(program, true); }},
                    {"-"},
                    {"退出"_gbk, [this, &program] {
                       SaveShopBox(*this);
                       program.DestroyWindow(WindowId::ShopBox);
                     }}};

  trayMenu = &托盘菜单;

  MenuItem positions{"窗口位置"_gbk};
  for (const Text& word : {"右下"_gbk, "居中"_gbk, "中下"_gbk}) {
    // A "-" goes before every entry but the first, so the submenu reads entry, -, entry, -, entry;
    // each action keeps its own copy of the word.
    if (!positions.children.empty()) positions.children.push_back({"-"});
    positions.children.push_back({word, [this, word] { PlaceShopBox(*this, word); }});
  }
  MenuItem transparency{"透明度"_gbk};
  for (int percent : {0, 20, 40, 60, 80}) {
    if (!transparency.children.empty()) transparency.children.push_back({"-"});
    // 0 is captioned 不透明, the rest as "20%", "40%" and so on.
    const Text caption = percent == 0 ? "不透明"_gbk : ToText(static_cast<long long>(percent)) + "%";
    transparency.children.push_back({caption, [this, percent] { SetShopBoxTransparency(*this, percent); }});
  }
  主窗口更多菜单.items = {{"淘宝淘实惠"_gbk, channel}, {"-"}, positions, {"-"}, transparency, {"-"},
                          {"特别推荐"_gbk, miniWeb}};
}

void ShopBoxWindow::OnCreate() {
  Program& p = program;
  HostServices& host = p.host;
  p.shopBoxPagePath = host.RunDirectory() + "\\tb_temp.htm";
  host.WriteFileBytes(p.shopBoxPagePath, ShopBoxPageText());
  超文本浏览框.SetText(p.shopBoxPagePath);
  p.shopBoxIniPath = host.RunDirectory() + "\\PelloretBox.ini";
  if (host.FileExists(p.shopBoxIniPath)) {
    // A hand-edited value such as "35.7" is kept as 35; a value beyond int stops at its end.
    p.shopBoxTrans = TruncateToInt(ToNumber(host.ReadIniValue(p.shopBoxIniPath, "general", "trans", "20")));
    p.shopBoxPosition = host.ReadIniValue(p.shopBoxIniPath, "general", "position", "中下"_gbk);
  } else {
    p.shopBoxTrans = 20;
    p.shopBoxPosition = "中下"_gbk;
  }
  SetShopBoxTransparency(*this, p.shopBoxTrans);
  host.SetTrayIcon(*this, TrayIcon::ShopBox, "Tolmera软件之Pelloret v1.04"_gbk);
  PlaceShopBox(*this, p.shopBoxPosition);
  // While the box is visible, each tick puts it back on top.
  时钟_总在最前.SetPeriod(1000);
}

void ShopBoxWindow::OnDestroy() {
  // Only the page file goes; the settings are written by the close paths, not here.
  program.host.RemoveFile(program.shopBoxPagePath);
}

void OpenShopBox(Program& program) {
  program.LoadWindow(WindowId::ShopBox);
  // LoadWindow may leave no box behind, and then nothing is shown.
  if (ShopBoxWindow* w = LoadedShopBox(program)) ShowShopBox(*w);
}

void ShowShopBox(ShopBoxWindow& w) {
  if (!w.visible()) w.SetVisible(true);
  w.program.host.SwitchToThisWindow(w, true);
}

void SetShopBoxTransparency(ShopBoxWindow& w, int percent) {
  // Worked in reals and truncated, as every computed number; a percentage outside 0..100 gives
  // an opacity outside 0..255, which the host shows opaque.
  const double opacity = (100.0 - percent) * 255.0 / 100.0;
  // Percent 20 gives 80 * 255 / 100 = 204; percent 101 gives -2.55, which falls outside the range
  // and so passes 256.
  w.program.host.SetWindowAlpha(w, opacity > -1.0 && opacity < 256.0 ? static_cast<int>(opacity) : 256);
  // The percentage is kept as given, even out of range, so the ini file gets back what was
  // applied.
  w.program.shopBoxTrans = percent;
}

void PlaceShopBox(ShopBoxWindow& w, const Text& word) {
  HostServices& host = w.program.host;
  // On the primary screen, wherever it stands on the desktop.
  const double sx = host.ScreenLeft(), sy = host.ScreenTop();
  const double sw = host.ScreenWidth(), sh = host.ScreenHeight();
  if (word == "右下"_gbk) {
    PlaceAtLowerRight(host, &w);
  } else if (word == "居中"_gbk) {
    w.Move(static_cast<int>(sx + (sw - w.width()) / 2), static_cast<int>(sy + (sh - w.height()) / 2));
  } else if (word == "中下"_gbk) {
    // The bottom edge ends the taskbar's height above the screen's foot.
    w.Move(static_cast<int>(sx + (sw - w.width()) / 2),
           static_cast<int>(sy + sh - w.height() - TaskbarHeight(host)));
  } else {
    // An unknown word moves nothing and leaves the stored position as it was.
    return;
  }
  w.program.shopBoxPosition = word;
}

void WriteShopBoxSettings(ShopBoxWindow& w) {
  Program& p = w.program;
  p.host.WriteIniValue(p.shopBoxIniPath, "general", "trans", ToText(static_cast<long long>(p.shopBoxTrans)));
  p.host.WriteIniValue(p.shopBoxIniPath, "general", "position", p.shopBoxPosition);
}

void SaveShopBox(ShopBoxWindow& w) {
  // The tray icon goes before the settings are written; the exit entry then destroys the box.
  w.program.host.SetTrayIcon(w, TrayIcon::None, {});
  WriteShopBoxSettings(w);
}

void ShopBoxTopTick(ShopBoxWindow& w) {
  if (w.visible()) w.SetAlwaysOnTop(true);
}

void ShopBoxMorePressed(ShopBoxWindow& w) {
  // While the menu is open, the box is neither on top nor forced back there by the tick.
  w.时钟_总在最前.SetPeriod(0);
  w.SetAlwaysOnTop(false);
  w.program.host.PopupMenu(w, w.主窗口更多菜单);
  // The menu's action may have closed the box; only a box that is still there gets its timer.
  if (w.program.Window(WindowId::ShopBox) == &w) w.时钟_总在最前.SetPeriod(1000);
}

}  // namespace quarvel
