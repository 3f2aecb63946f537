// The shop search box: creation, its settings file, presets, menus, tray icon, closing, quitting.
#include "online/shop_box.h"

#include <algorithm>

#include "host/posix/gbk_convert.h"
#include "resources/addresses.h"
#include "resources/shop_box_page.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

// Fixture for the shop box tests; the helpers read and write the box's two files in the run
// directory and read the launches the host has recorded.
class ShopBoxTest : public ProgramTest {
 protected:
  // Comes back null once the box is unloaded, because a static_cast of a null pointer stays null;
  // the tests rely on that after the box's tray menu exits.
  ShopBoxWindow* Box() { return static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox)); }
  Text IniPath() { return host.RunDirectory() + "\\PelloretBox.ini"; }
  std::optional<std::string> Ini() { return host.ReadFileBytes(IniPath()); }
  std::optional<std::string> Page() { return host.ReadFileBytes(host.RunDirectory() + "\\tb_temp.htm"); }
  // Writes the bytes as given, with no GBK conversion, so callers pass ASCII or text already run
  // through _gbk.
  void WriteIni(const std::string& bytes) {
    std::ofstream(host.NativePath("PelloretBox.ini"), std::ios::binary) << bytes;
  }
  // The address last handed to a browser, and whether the browser was the default one.
  Text LastOpened() {
    // Returning a marker rather than failing lets a case report a missing launch through the
    // address comparison.
    if (host.runs.empty()) return "<nothing>";
    EXPECT_EQ(host.runs.back().mode, ShowMode::Normal) << "not the default browser";
    const Text& line = host.runs.back().commandLine;
    // The address is taken as everything after the last space; a line with no space gives npos +
    // 1, which wraps to 0 and so yields the whole line.
    return line.substr(line.rfind(' ') + 1);
  }
};

TEST(ShopBoxPageTest, IsTheStoredPageWithTheBuildsLoaderScript) {
  const Text page = ShopBoxPageText();
  const Text lastLine =
      "<script type='text/javascript' src='" + Text(address::kShopScriptUrl) + "'></script>";
  // 411 bytes with the network's own address; a build's address changes only line 16.
  EXPECT_EQ(page.size(), 411 - std::string("http://a.alimama.cn/inf.js").size() +
                             std::string(address::kShopScriptUrl).size());
  ASSERT_TRUE(page.ends_with("\r\n" + lastLine));
  EXPECT_TRUE(page.starts_with("<script type='text/javascript'>\r\nalimama_pid='mm_40718263_0_0';\r\n"));
  EXPECT_NE(
      page.find(
          "\r\nalimama_tks.hc_c='#0065FF';\r\nalimama_tks.c_i=0;\r\nalimama_tks.cid_i=0;\r\n</script>\r\n"),
      Text::npos);
  // Fifteen LF and fifteen CR bytes mean sixteen lines that each end in CRLF except the last,
  // which the check above requires to be the loader script with nothing after it.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 15);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\r'), 15);
}

TEST_F(ShopBoxTest, FirstStartShowsTheBoxAtTheBottomCentreAfterMainWindow) {
  MainWindow& main = Start();
  ShopBoxWindow* box = Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption(), "Pelloret，便捷搜宝入口"_gbk);
  EXPECT_EQ(Page(), ShopBoxPageText());
  EXPECT_EQ(box->超文本浏览框.text(), host.RunDirectory() + "\\tb_temp.htm");
  // Default screen is 1920 wide with a work area ending at 1040: x = (1920 − 234) / 2 = 843 and y
  // = 1040 − 62 = 978, the bottom-centre preset.
  EXPECT_EQ(box->rect(), (Rect{843, 978, 234, 62}));
  // Opacity comes from the built-in transparency of 20: 255 × (100 − 20) / 100 = 204.
  EXPECT_EQ(host.windowAlpha[WindowId::ShopBox], 204);
  EXPECT_TRUE(box->visible());
  EXPECT_TRUE(main.visible());
  ASSERT_EQ(host.trayIcons.count(WindowId::ShopBox), 1u);
  EXPECT_EQ(host.trayIcons[WindowId::ShopBox].icon, TrayIcon::ShopBox);
  EXPECT_EQ(host.trayIcons[WindowId::ShopBox].tip, "Tolmera软件之Pelloret v1.04"_gbk);
  // The box, created after MainWindow, is the window switched to last.
  EXPECT_EQ(host.switchedTo.back(), WindowId::ShopBox);
  EXPECT_EQ(box->时钟_总在最前.period(), 1000);
  EXPECT_EQ(program.shopBoxPosition, "中下"_gbk);
  // Settings are written only when the box closes or the program quits.
  EXPECT_EQ(Ini(), std::nullopt) << "nothing is written at creation";
}

// Each case runs on its own 1366 × 768 host with a work area ending at 728, so the presets land at
// fixed places: centre (566, (768 − 62) / 2 = 353), bottom centre (566, 728 − 62 = 666), lower
// right (1366 − 234 − 4 = 1128, 728 − 62 − 4 = 662).
TEST_F(ShopBoxTest, SettingsAreReadPlacedAndWrittenBackAsRead) {
  const struct {
    const char* name;
    std::string ini;  // UTF-8, written as GBK
    int alpha;
    Rect rect;
    Text trans;
    std::string position;
  } cases[] = {
      {"opaque", "[general]\r\ntrans=0\r\nposition=右下\r\n", 255, {1128, 662, 234, 62}, "0", "右下"},
      {"invisible", "[general]\r\ntrans=100\r\nposition=居中\r\n", 0, {566, 353, 234, 62}, "100", "居中"},
      {"beyond 100 is opaque and kept",
       "[general]\r\ntrans=150\r\nposition=中下\r\n",
       255,
       {566, 666, 234, 62},
       "150",
       "中下"},
      {"no number reads 0", "[general]\r\ntrans=abc\r\n", 255, {566, 666, 234, 62}, "0", "中下"},
      {"a fraction is cut", "[general]\r\ntrans=59.9\r\n", 104, {566, 666, 234, 62}, "59", "中下"},
      {"huge stops at the end of the range",
       "[general]\r\ntrans=-99999999999\r\n",
       255,
       {566, 666, 234, 62},
       "-2147483648",
       "中下"},
      {"unknown word keeps the design place",
       "[general]\r\nposition=左上\r\n",
       204,
       {50, 50, 234, 62},
       "20",
       "左上"},
      {"empty file: defaults", "", 204, {566, 666, 234, 62}, "20", "中下"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.screenWidth = 1366;
    h.screenHeight = 768;
    h.workArea = {0, 0, 1366, 728};
    std::ofstream(h.NativePath("PelloretBox.ini"), std::ios::binary) << posix::Utf8ToGbk(c.ini);
    Program p{h};
    p.LoadWindow(WindowId::Main);
    // Creating the box is posted by MainWindow, so it exists only after the posted work runs.
    h.RunPosted();
    auto* box = static_cast<ShopBoxWindow*>(p.Window(WindowId::ShopBox));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(h.windowAlpha[WindowId::ShopBox], c.alpha);
    EXPECT_EQ(box->rect(), c.rect);
    // Removing the file before the close proves the checked values come from the write done at
    // close, not from the file read at start.
    std::filesystem::remove(h.NativePath("PelloretBox.ini"));
    box->标签_关闭按钮.RaiseLeftPress();
    EXPECT_FALSE(box->visible());
    const Text ini = h.RunDirectory() + "\\PelloretBox.ini";
    EXPECT_EQ(h.ReadIniValue(ini, "general", "trans", "<missing>"), c.trans);
    EXPECT_EQ(h.ReadIniValue(ini, "general", "position", "<missing>"), posix::Utf8ToGbk(c.position));
  }
}

TEST_F(ShopBoxTest, ClosedBoxComesBackAsTheSameWindowWithoutRewritingOrRereading) {
  MainWindow& main = Start();
  ShopBoxWindow* box = Box();
  box->标签_关闭按钮.RaiseLeftPress();
  EXPECT_FALSE(box->visible());
  // Closing writes the file even though nothing changed; the position is the preset name, not the
  // window's coordinates.
  EXPECT_EQ(Ini(), "[general]\r\ntrans=20\r\nposition="_gbk + "中下"_gbk + "\r\n");
  EXPECT_EQ(host.trayIcons.count(WindowId::ShopBox), 1u) << "the icon stays";

  // Both files are changed while the box is hidden so that showing it again can be seen to neither
  // rewrite the page nor reread the settings: opacity stays at 204 instead of the 102 that
  // trans=60 would give.
  std::ofstream(host.NativePath("tb_temp.htm"), std::ios::binary) << "changed";
  WriteIni("[general]\r\ntrans=60\r\n");
  host.menuChoices.push_back({"搜宝推荐：Pelloret"_gbk});
  main.RaiseTrayEvent(3);
  EXPECT_EQ(Box(), box);
  EXPECT_TRUE(box->visible());
  EXPECT_EQ(Page(), "changed");
  EXPECT_EQ(host.windowAlpha[WindowId::ShopBox], 204);

  // The more menu of MainWindow does the same; a left click on the box's icon too.
  box->标签_关闭按钮.RaiseLeftPress();
  host.menuChoices.push_back({"搜宝推荐：Pelloret"_gbk});
  main.窗口更多按钮.RaiseClick();
  EXPECT_TRUE(box->visible());
  box->标签_关闭按钮.RaiseLeftPress();
  // Tray code 1 on the box's own icon shows it again without a menu.
  box->RaiseTrayEvent(1);
  EXPECT_TRUE(box->visible());
  EXPECT_EQ(host.switchedTo.back(), WindowId::ShopBox);
}

TEST_F(ShopBoxTest, ExitInTheBoxesTrayMenuClosesOnlyTheBox) {
  MainWindow& main = Start();
  PlaceShopBox(*Box(), "居中"_gbk);
  // Codes 2 and 3 on the box's icon both open its tray menu; an empty choice closes the menu
  // without acting.
  for (int code : {2, 3}) {
    host.menuChoices.push_back({});
    Box()->RaiseTrayEvent(code);
    EXPECT_EQ(host.menusShown.back(), "托盘菜单");
  }
  host.menuChoices.push_back({"退出"_gbk});
  Box()->RaiseTrayEvent(3);
  // Unloading the box is posted, so it is still loaded until the posted work runs.
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ShopBox));
  EXPECT_EQ(host.trayIcons.count(WindowId::ShopBox), 0u);
  EXPECT_EQ(host.trayIcons.count(WindowId::Main), 1u);
  // Exiting the box deletes its page file, writes its settings and removes only its tray icon; the
  // program itself does not end.
  EXPECT_EQ(Page(), std::nullopt);
  EXPECT_EQ(Ini(), "[general]\r\ntrans=20\r\nposition="_gbk + "居中"_gbk + "\r\n");
  EXPECT_FALSE(host.endedWith);

  // Opened again it is created anew, from the settings just written.
  host.menuChoices.push_back({"搜宝推荐：Pelloret"_gbk});
  main.窗口更多按钮.RaiseClick();
  ASSERT_NE(Box(), nullptr);
  EXPECT_EQ(Page(), ShopBoxPageText());
  // The new box reads the 居中 just written and is centred on the 1920 × 1080 screen: (1920 − 234) /
  // 2 = 843, (1080 − 62) / 2 = 509.
  EXPECT_EQ(Box()->rect(), (Rect{843, 509, 234, 62}));

  // Quitting now saves and destroys it.
  PlaceShopBox(*Box(), "右下"_gbk);
  SetShopBoxTransparency(*Box(), 40);
  program.Quit();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ShopBox));
  EXPECT_EQ(Page(), std::nullopt);
  EXPECT_EQ(Ini(), "[general]\r\ntrans=40\r\nposition="_gbk + "右下"_gbk + "\r\n");
  EXPECT_TRUE(host.trayIcons.empty());
  EXPECT_EQ(host.endedWith, 0);
}

TEST_F(ShopBoxTest, QuitAfterTheBoxWasClosedWritesNothingForIt) {
  Start();
  host.menuChoices.push_back({"退出"_gbk});
  Box()->RaiseTrayEvent(3);
  host.RunPosted();
  // With the file removed, any write by Quit would show up; none does, because the box is no
  // longer loaded.
  std::filesystem::remove(host.NativePath("PelloretBox.ini"));
  program.Quit();
  EXPECT_EQ(Ini(), std::nullopt);
  EXPECT_EQ(host.endedWith, 0);
}

// The box's timer ticks every 1000 ms and puts it on top; opening its more menu takes it off top,
// and the timer is restarted when the menu closes, so the next tick falls a full period after
// that.
TEST_F(ShopBoxTest, TheMoreMenuTakesTheBoxOffTopUntilTheNextTickAfterIt) {
  Start();
  ShopBoxWindow& box = *Box();
  host.Advance(1000);
  EXPECT_TRUE(box.alwaysOnTop());
  host.Advance(500);
  host.menuChoices.push_back({"窗口位置"_gbk, "居中"_gbk});
  box.标签_更多按钮.RaiseLeftPress();
  // The box's more button shows MainWindow's more menu, so a position chosen there goes to the box
  // and to program.shopBoxPosition.
  EXPECT_EQ(host.menusShown.back(), "主窗口更多菜单");
  EXPECT_EQ(box.rect(), (Rect{843, 509, 234, 62}));
  EXPECT_EQ(program.shopBoxPosition, "居中"_gbk);
  EXPECT_FALSE(box.alwaysOnTop());
  EXPECT_EQ(box.时钟_总在最前.period(), 1000);
  host.Advance(999);
  EXPECT_FALSE(box.alwaysOnTop()) << "the timer starts again when the menu closes";
  host.Advance(1);
  EXPECT_TRUE(box.alwaysOnTop());

  // A hidden box is left alone.
  host.menuChoices.push_back({"透明度"_gbk, "80%"});
  box.标签_更多按钮.RaiseLeftPress();
  // 80 per cent transparency: 255 × 20 / 100 = 51.
  EXPECT_EQ(host.windowAlpha[WindowId::ShopBox], 51);
  box.标签_关闭按钮.RaiseLeftPress();
  host.Advance(3000);
  // Ticks skip the hidden box, but its settings were still written at close.
  EXPECT_FALSE(box.alwaysOnTop());
  EXPECT_EQ(Ini(), "[general]\r\ntrans=80\r\nposition="_gbk + "居中"_gbk + "\r\n");
}

TEST_F(ShopBoxTest, EveryTickPutsTheVisibleBoxAboveOtherTopWindowsAgain) {
  Start();
  ShopBoxWindow& box = *Box();
  host.Advance(1000);
  host.putOnTop.clear();
  host.Advance(3000);
  // Already on top, each tick still puts it above the rest: another always-on-top window
  // opened meanwhile must not keep covering it.
  EXPECT_EQ(host.putOnTop, std::vector<WindowId>(3, WindowId::ShopBox));
  box.标签_关闭按钮.RaiseLeftPress();
  host.putOnTop.clear();
  host.Advance(3000);
  EXPECT_TRUE(host.putOnTop.empty());
}

// Every preset is offset by the primary screen's left and top, so a screen left of or above the
// desktop origin gets negative or shifted coordinates; for example 1920 + 523 = 2443 and 1080 +
// 922 = 2002.
TEST_F(ShopBoxTest, PresetsPlaceTheBoxOnThePrimaryScreenWhereverItStands) {
  // A primary screen of 1280 x 1024 with its task bar of 40, and another screen left of it
  // or above it.
  struct Case {
    const char* name;
    int screenLeft, screenTop;
    Rect centred, bottomCentre, lowerRight;
  } cases[] = {
      {"at the desktop's corner", 0, 0, {523, 481, 234, 62}, {523, 922, 234, 62}, {1042, 918, 234, 62}},
      {"right of another screen", 1920, 0, {2443, 481, 234, 62}, {2443, 922, 234, 62}, {2962, 918, 234, 62}},
      {"left of the desktop's corner",
       -1280,
       0,
       {-757, 481, 234, 62},
       {-757, 922, 234, 62},
       {-238, 918, 234, 62}},
      {"below another screen", 0, 1080, {523, 1561, 234, 62}, {523, 2002, 234, 62}, {1042, 1998, 234, 62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.screenWidth = 1280;
    host.screenHeight = 1024;
    host.screenLeft = c.screenLeft;
    host.screenTop = c.screenTop;
    host.workArea = {c.screenLeft, c.screenTop, c.screenLeft + 1280, c.screenTop + 1024 - 40};
    // The fixture starts the program once; later cases reuse the loaded box and change only the
    // host's screen, which the presets read each time they run.
    if (!program.IsWindowLoaded(WindowId::Main)) Start();
    PlaceShopBox(*Box(), "居中"_gbk);
    EXPECT_EQ(Box()->rect(), c.centred);
    PlaceShopBox(*Box(), "中下"_gbk);
    EXPECT_EQ(Box()->rect(), c.bottomCentre);
    PlaceShopBox(*Box(), "右下"_gbk);
    EXPECT_EQ(Box()->rect(), c.lowerRight);
  }
}

TEST_F(ShopBoxTest, DraggingIsNotRemembered) {
  Start();
  ShopBoxWindow& box = *Box();
  box.标签_拖动柄.RaiseLeftPress();
  EXPECT_EQ(host.windowDrags, 1);
  // The geometry that a drag would report is fed in directly, and the close still writes the
  // preset 中下.
  box.SyncGeometry({300, 300, 234, 62});
  box.标签_关闭按钮.RaiseLeftPress();
  EXPECT_EQ(Ini(), "[general]\r\ntrans=20\r\nposition="_gbk + "中下"_gbk + "\r\n");
}

TEST_F(ShopBoxTest, LinksOpenInTheDefaultBrowserWhateverUseIESays) {
  WriteConfigFile("[system]\r\nuseie=yes\r\n");
  MainWindow& main = Start();
  // useie=yes is read and set, yet every case below is checked by LastOpened to have used the
  // default browser.
  ASSERT_TRUE(program.useIE);
  ShopBoxWindow& box = *Box();
  const struct {
    const char* name;
    std::function<void()> action;
    Text address;
  } cases[] = {
      {"box tray menu",
       [&] {
         host.menuChoices.push_back({"淘宝淘实惠"_gbk});
         box.RaiseTrayEvent(3);
       },
       address::kShopChannelUrl},
      {"box more menu",
       [&] {
         host.menuChoices.push_back({"淘宝淘实惠"_gbk});
         box.标签_更多按钮.RaiseLeftPress();
       },
       address::kShopChannelUrl},
      {"update check",
       [&] {
         host.menuChoices.push_back({"检查更新"_gbk});
         box.RaiseTrayEvent(2);
       },
       address::kBlogUrl},
      {"MainWindow tray menu",
       [&] {
         host.menuChoices.push_back({"淘宝淘实惠"_gbk});
         main.RaiseTrayEvent(1);
       },
       address::kShopChannelUrl},
      {"MainWindow more menu",
       [&] {
         host.menuChoices.push_back({"淘宝淘实惠"_gbk});
         main.窗口更多按钮.RaiseClick();
       },
       address::kShopChannelUrl},
      {"new window of the page", [&] { box.超文本浏览框.onNewWindow("http://shop.example/item?id=1&x=2"); },
       "http://shop.example/item?id=1&x=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = host.runs.size();
    c.action();
    ASSERT_EQ(host.runs.size(), before + 1);
    EXPECT_EQ(LastOpened(), c.address);
  }
  // "特别推荐" is there and does nothing yet.
  host.menuChoices.push_back({"特别推荐"_gbk});
  // The item acts on nothing; the box stays visible.
  box.RaiseTrayEvent(3);
  EXPECT_TRUE(box.visible());
}

}  // namespace
}  // namespace quarvel::testing
