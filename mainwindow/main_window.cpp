/*
 * Builds and runs the main search window: the constructor only wires the controls' events to the
 * helper functions and fills the menus, and OnCreate reads the settings, lays the window out and
 * shows it. Layout rests on two heights worked from the controls' own places, collapsed below the
 * slot row and expanded below the history list. ArrangeMainWindow must follow every change of
 * height, since the hand-made frame pieces and caption buttons are sized from the window's current
 * size and the window is placed again at the lower right. Title hints share the title bar with the
 * title and are ended by the 时钟_提醒 timer.
 */
#include "mainwindow/main_window.h"

#include "core/config.h"
#include "online/notice.h"
#include "online/shop_box.h"
#include "search/history.h"
#include "search/search.h"
#include "search/slots.h"
#include "settings/feedback_window.h"
#include "settings/settings_window.h"

namespace quarvel {

MainWindow::MainWindow(Program& program)
    : ProgramWindow(program, WindowSpec{.id = WindowId::Main,
                                        .name = "MainWindow",
                                        .caption = "Quarvel",
                                        .rect = {0, 0, 426, 552},
                                        .framed = false,
                                        .backColour = colour::kLightGrey}) {
  HostServices& host = program.host;

  // Title bar, caption buttons and the two switches of the layout.
  窗口假上.onLeftPress = [this, &host] { host.BeginWindowDrag(*this); };
  窗口最小化按钮.onClick = [this] { SetMinimised(true); };
  窗口关闭按钮.onClick = [this] { CloseMainWindow(*this); };
  // A close asked for by the system goes through the same handler as the close button, so it hides
  // or minimises rather than ending the program.
  onCloseRequest = 窗口关闭按钮.onClick;
  // The items are built again on each press because whether a notification area exists is asked
  // afresh each time; without one, "退出" is added.
  窗口更多按钮.onClick = [this, &host] {
    更多菜单.items = MoreMenuItems(*this, !host.HasNotificationArea());
    host.PopupMenu(*this, 更多菜单);
  };
  标签23.onLeftPress = [this] { ToggleToolBox(*this); };
  标签_历史.onLeftPress = [this] { ToggleHistoryList(*this); };
  编辑框1.onLeftPress = [this] { 编辑框1.SetTextColour(colour::kEditText); };
  时钟_提醒.onTick = [this] { EndTitleHint(*this); };
  时钟_联机.onTick = [this] { NoticeCycle(*this); };
  窗口假下.onLeftPress = [this] { NoticeStripPressed(*this); };

  // Transparency and always-on-top.
  标签_透明度.onLeftPress = [this, &host] {
    ShowTitleHint(*this, "设置窗口透明度"_gbk);
    host.PopupMenu(*this, 透明度预设);
  };
  for (int percent : {0, 20, 40, 60, 80}) {
    // A separator goes before every preset but the first, giving 0, -, 20, -, 40, -, 60, -, 80:
    // nine items.
    if (!透明度预设.items.empty()) 透明度预设.items.push_back({"-"});
    透明度预设.items.push_back({ToText(static_cast<long long>(percent)),
                                [this, percent] { ChooseTransparencyPreset(*this, percent); }});
  }
  标签_顶.onLeftPress = [this] { ToggleAlwaysOnTop(*this); };

  // Clipboard watching and the input helpers.
  标签_键.onLeftPress = [this] { ToggleClipboardWatching(*this); };
  监控剪贴板.onTick = [this] { WatchClipboardTick(*this); };
  标签_粘贴.onLeftPress = [this] { PasteIntoSearchBox(*this); };
  标签_复制.onLeftPress = [this] { CopySearchBox(*this); };
  标签_引号.onLeftPress = [this] { QuoteSearchBox(*this); };
  标签1.onLeftPress = [this] { ClearSearchBox(*this); };
  // Text, hypertext and links dropped on the window all end up as the search term.
  const auto takeDrop = [this](const Text& dropped) { 编辑框1.SetText(dropped); };
  拖放对象1.onGotText = takeDrop;
  拖放对象1.onGotHypertext = takeDrop;
  拖放对象1.onGotUrl = takeDrop;

  // Searching.
  编辑框1.onKeyPress = [this](int code) { SearchBoxKeyPressed(*this, code); };
  标签2.onLeftPress = [this] { SlotLabelPressed(*this, 1); };
  标签3.onLeftPress = [this] { SlotLabelPressed(*this, 2); };
  标签4.onLeftPress = [this] { SlotLabelPressed(*this, 3); };
  标签_一起搜.onLeftPress = [this] { SearchAllPressed(*this); };
  标签13.onLeftPress = [this] { ArrowPressed(*this, "1"); };
  标签_下箭头.onLeftPress = [this] { ArrowPressed(*this, "2"); };
  标签15.onLeftPress = [this] { ArrowPressed(*this, "3"); };
  按钮菜单.items = BuildEngineMenu(*this);

  // History.
  显示列表框.onSelect = [this] { PickHistoryTerm(*this); };
  显示列表框.onRightPress = [this, &host] { host.PopupMenu(*this, 列表框菜单); };
  列表框菜单.items = {{"清空搜索历史"_gbk, [this] { ClearSearchHistory(*this); }}};

  // Start-up tips and the notification area.
  时钟_做气泡.onTick = [this] { BalloonTick(*this); };
  onHotkey = [this] { SummonMainWindow(*this, true); };
  onTrayEvent = [this, &host](int) { host.PopupMenu(*this, 托盘菜单); };
  托盘菜单.items = {{"显示主窗口"_gbk, [this] { ShowMainWindow(*this); }},
                    {"-"},
                    {"搜宝推荐：Pelloret"_gbk, [&program] { OpenShopBox(program); }},
                    {"-"},
                    {"淘宝淘实惠"_gbk, [&program] { OpenPage(program, ShopChannelLink(), false); }},
                    {"-"},
                    {"退出"_gbk, [&program] { program.Quit(); }}};
  // The tray menu is built once and handed over by pointer, so it must live as long as the window
  // does.
  trayMenu = &托盘菜单;
  更多菜单.items = MoreMenuItems(*this, false);
}

void MainWindow::OnCreate() {
  Program& p = program;
  HostServices& host = p.host;
  // Empty values keep the current left, top and width; only the height changes, to the collapsed
  // one.
  Move({}, {}, {}, CollapsedHeight(*this));
  // The config path has to be set and the file made before any ReadYesFlag below reads from it.
  p.configPath = MakeConfigPath(host);
  EnsureConfigFile(p);
  SetCaption(TitleText());
  p.useIE = ReadYesFlag(p, "useie", "no");
  ApplyAlwaysOnTop(*this, ReadYesFlag(p, "OnTop", "yes"));
  ApplyTransparency(*this);
  ApplyClipboardWatching(*this, ReadYesFlag(p, "MonitorClip", "no"));
  ShowSlotCaptions(*this);
  host.RegisterDropTarget(*this, 拖放对象1);
  // This runs after the height is set because it sizes the frame from the height and places the
  // window from its size; SetVisible then shows it already in place.
  ArrangeMainWindow(*this);
  host.SetFocus(编辑框1);
  ArmNoticeTimer(*this);
  host.SetTrayIcon(*this, TrayIcon::Program, TitleText());
  SetVisible(true);
  p.tipStage = 1;
  时钟_做气泡.SetPeriod(3000);
  // The shop box and the global key wait until this window is on the screen: it shows sooner.
  host.AfterFirstPaint([&p] {
    // By the time the first paint has passed, the program may be ending or the window unloaded;
    // then neither the shop box nor the key is taken.
    if (p.ending() || !p.IsWindowLoaded(WindowId::Main)) return;
    OpenShopBox(p);
    TakeStoredHotkey(p.mainWindow());
  });
}

void CloseMainWindow(MainWindow& w) {
  w.SetMinimised(true);
  // Without a notification area nothing could show a hidden window again.
  if (w.program.host.HasNotificationArea()) w.SetVisible(false);
}

std::vector<MenuItem> MoreMenuItems(MainWindow& w, bool withQuit) {
  Program& p = w.program;
  std::vector<MenuItem> items{{"设置"_gbk, [&p] { p.LoadWindow(WindowId::Settings); }},
                              {"-"},
                              {"搜宝推荐：Pelloret"_gbk, [&p] { OpenShopBox(p); }},
                              {"-"},
                              {"淘宝淘实惠"_gbk, [&p] { OpenPage(p, ShopChannelLink(), false); }},
                              {"-"},
                              {"检查更新"_gbk, [&p] { CheckForUpdates(p); }},
                              {"-"},
                              {"用户反馈"_gbk, [&p] { OpenFeedback(p); }}};
  if (withQuit) {
    items.push_back({"-"});
    items.push_back({"退出"_gbk, [&p] { p.Quit(); }});
  }
  return items;
}

int CollapsedHeight(const MainWindow& w) {
  // With 标签_一起搜 at top 56 and height 18: 56 + 18 + 26 = 100.
  return w.标签_一起搜.top() + w.标签_一起搜.height() + 26;
}

int ExpandedHeight(const MainWindow& w) {
  // With 显示列表框 at top 82 and height 124: 82 + 124 + 26 = 232.
  return w.显示列表框.top() + w.显示列表框.height() + 26;
}

void ArrangeMainWindow(MainWindow& w) {
  const int width = w.width(), height = w.height();
  w.窗口假上.Move(2, 0, width, 24);
  w.窗口假左.Move(0, 0, 2, height);
  w.窗口假右.Move(width - 2, 0, 2, height);
  w.窗口假下.Move(0, height - 16, width, 16);
  // The caption buttons are laid right to left from the close button: with width 426, close sits
  // at 404, minimise at 384 and more at 363.
  w.窗口关闭按钮.Move(width - w.窗口关闭按钮.width() - 2, 4);
  w.窗口最小化按钮.Move(w.窗口关闭按钮.left() - w.窗口最小化按钮.width(), 4);
  w.窗口更多按钮.Move(w.窗口最小化按钮.left() - w.窗口更多按钮.width(), 4);
  w.窗口假上.SetText(TitleText());
  PlaceAtLowerRight(w.program.host, &w);
}

int TaskbarHeight(HostServices& host) {
  // The task bar's height is the gap between the screen's bottom and the work area's; a gap of 0,
  // as with a bar at the side, falls back to 40.
  const int t = host.ScreenTop() + host.ScreenHeight() - host.WorkArea().bottom;
  return t != 0 ? t : 40;
}

// Places are worked from the primary screen's own corner, which need not be the desktop's
// (a second screen may stand to its left or above it).
void PlaceAtLowerRight(HostServices& host, Form* window) {
  if (!window) return;
  // With a 1920-wide screen at left 0 and a 426-wide window: 1920 - 426 - 4 = 1490.
  const int left = host.ScreenLeft() + host.ScreenWidth() - window->width() - 4;
  const int top = host.ScreenTop() + host.ScreenHeight() - window->height() - TaskbarHeight(host) - 4;
  window->Move(left, top);
}

void ToggleHistoryList(MainWindow& w) {
  // Any height other than the expanded one counts as collapsed, so the first press always expands.
  if (w.height() != ExpandedHeight(w)) {
    w.Move({}, {}, {}, ExpandedHeight(w));
    w.标签_历史.SetTextColour(colour::kBlue);
    w.显示列表框.SetVisible(true);
  } else {
    w.Move({}, {}, {}, CollapsedHeight(w));
    w.显示列表框.SetVisible(false);
    w.标签_历史.SetTextColour(colour::kGrey);
  }
  ArrangeMainWindow(w);
}

void ToggleToolBox(MainWindow& w) {
  // "<" means the tool box is closed; a press shows it and turns the sign to ">".
  const bool open = w.标签23.text() == "<";
  w.标签23.SetText(open ? ">" : "<");
  w.外形框_几个功能.SetVisible(open);
}

void ShowTitleHint(MainWindow& w, const Text& text, int seconds) {
  // The timer is stopped first so that a tick still due from an earlier hint cannot end this one
  // early.
  w.时钟_提醒.SetPeriod(0);
  w.窗口假上.SetText(text);
  w.窗口假上.SetTextColour(colour::kDarkOrange);
  w.时钟_提醒.SetPeriod(seconds * 1000);
}

void EndTitleHint(MainWindow& w) {
  // Stopping the timer makes each hint end only once.
  w.时钟_提醒.SetPeriod(0);
  w.窗口假上.SetText(TitleText());
  w.窗口假上.SetTextColour(colour::kBlack);
}

}  // namespace quarvel
