// MainWindow's layout, placement, collapse and expand, tool box and title hints.
#include <functional>
#include <map>

#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

// Each case gives a work area with the expected window tops when collapsed (100 px tall) and
// expanded (232 px tall).
struct PlacementCase {
  const char* name;
  WorkAreaRect workArea;
  int collapsedTop, expandedTop;
};

// The expected values fit screen top plus work-area height minus the window height minus 4, and
// the right edge minus 430: 1040 - 100 - 4 = 936 and 1920 - 430 = 1490. A bar at the top leaves
// the same 1040 px height.
TEST_F(ProgramTest, PlacesTheWindowAboveTheTaskBarCollapsedAndExpanded) {
  const PlacementCase cases[] = {
      {"task bar of 40 px at the bottom", {0, 0, 1920, 1040}, 936, 804},
      {"task bar at the top counts as 40 px", {0, 40, 1920, 1080}, 936, 804},
      {"task bar of 30 px at the bottom", {0, 0, 1920, 1050}, 946, 814},
  };
  // One start; each case only changes the host's work area and arranges again.
  MainWindow& w = Start();
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.workArea = c.workArea;
    ArrangeMainWindow(w);
    EXPECT_EQ(w.rect(), (Rect{1490, c.collapsedTop, 426, 100}));
    ToggleHistoryList(w);
    EXPECT_EQ(w.rect(), (Rect{1490, c.expandedTop, 426, 232}));
    // Collapses again so the next case also starts from the collapsed state.
    ToggleHistoryList(w);
  }
}

// The same arithmetic holds with any screen origin: -1080 + 1040 - 104 = -144 and 0 - 430 = -430.
TEST_F(ProgramTest, PlacesTheWindowOnThePrimaryScreenWhereverItStandsAmongTheScreens) {
  struct Case {
    const char* name;
    int screenLeft, screenTop;
    WorkAreaRect workArea;
    Rect collapsed;
  };
  const Case cases[] = {
      {"right of another screen", 1920, 0, {1920, 0, 3840, 1040}, {3410, 936, 426, 100}},
      {"left of and below another", -1920, 300, {-1920, 300, 0, 1350}, {-430, 1246, 426, 100}},
      {"task bar at the top, above another", 0, -1080, {0, -1040, 1920, 0}, {1490, -144, 426, 100}},
  };
  MainWindow& w = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.screenLeft = c.screenLeft;
    host.screenTop = c.screenTop;
    host.workArea = c.workArea;
    ArrangeMainWindow(w);
    EXPECT_EQ(w.rect(), c.collapsed);
  }
}

TEST_F(ProgramTest, EveryLabelButTheSeparatorsSidesAndTitleShowsTheHandCursor) {
  MainWindow& w = Start();
  // Labels that keep a non-hand cursor; every other label must show the hand.
  const std::map<std::string, CursorShape> others = {{"标签24", CursorShape::Arrow},
                                                     {"标签25", CursorShape::Arrow},
                                                     {"窗口假左", CursorShape::Arrow},
                                                     {"窗口假右", CursorShape::Arrow},
                                                     {"窗口假上", CursorShape::Move}};
  for (const Control* control : w.controls()) {
    // Only labels are checked; other kinds of control may have any cursor.
    if (control->kind() != ControlKind::Label) continue;
    const auto other = others.find(control->name());
    EXPECT_EQ(control->cursor(), other == others.end() ? CursorShape::Hand : other->second)
        << control->name();
  }
}

TEST_F(ProgramTest, ArrangeLaysOutTheFrameAndTheCaptionButtons) {
  MainWindow& w = Start();
  // Frame strips: 2 px sides, a 24 px title, and a 16 px bottom at 100 - 16 = 84.
  EXPECT_EQ(w.窗口假上.rect(), (Rect{2, 0, 426, 24}));
  EXPECT_EQ(w.窗口假左.rect(), (Rect{0, 0, 2, 100}));
  EXPECT_EQ(w.窗口假右.rect(), (Rect{424, 0, 2, 100}));
  EXPECT_EQ(w.窗口假下.rect(), (Rect{0, 84, 426, 16}));
  // Caption buttons sit right to left: close at 424 - 20 = 404, minimise at 384, more at 363 with
  // 21 px.
  EXPECT_EQ(w.窗口关闭按钮.rect(), (Rect{404, 4, 20, 17}));
  EXPECT_EQ(w.窗口最小化按钮.rect(), (Rect{384, 4, 20, 17}));
  EXPECT_EQ(w.窗口更多按钮.rect(), (Rect{363, 4, 21, 17}));
}

TEST_F(ProgramTest, HistorySwitchExpandsCollapsesAndBringsTheWindowBack) {
  MainWindow& w = Start();
  w.标签23.RaiseLeftPress();
  EXPECT_TRUE(w.外形框_几个功能.visible());
  EXPECT_EQ(w.标签23.text(), ">");

  // Expanding the history list puts the window back at the corner even after it was dragged away.
  w.SyncGeometry({700, 300, 426, 100});  // the user dragged it to the middle
  w.标签_历史.RaiseLeftPress();
  EXPECT_EQ(w.rect(), (Rect{1490, 804, 426, 232}));
  EXPECT_TRUE(w.显示列表框.visible());
  EXPECT_EQ(w.标签_历史.textColour(), colour::kBlue);
  // The bottom strip follows the new height: 232 - 16 = 216.
  EXPECT_EQ(w.窗口假下.rect(), (Rect{0, 216, 426, 16}));

  w.标签_历史.RaiseLeftPress();
  EXPECT_EQ(w.rect(), (Rect{1490, 936, 426, 100}));
  EXPECT_FALSE(w.显示列表框.visible());
  EXPECT_EQ(w.标签_历史.textColour(), colour::kGrey);

  w.标签23.RaiseLeftPress();
  EXPECT_FALSE(w.外形框_几个功能.visible());
  EXPECT_EQ(w.标签23.text(), "<");
}

TEST_F(ProgramTest, TitleHintLastsTenSecondsAndANewHintRestartsTheTime) {
  MainWindow& w = Start();
  w.标签_透明度.RaiseLeftPress();  // menu dismissed
  EXPECT_EQ(w.窗口假上.text(), "设置窗口透明度"_gbk);
  EXPECT_EQ(w.窗口假上.textColour(), colour::kDarkOrange);

  // The second hint after 6000 ms starts a new 10 s, so the first hint's time no longer counts.
  host.Advance(6000);
  w.标签_顶.RaiseLeftPress();
  EXPECT_EQ(w.窗口假上.text(), "设置窗口总在最前或取消"_gbk);
  host.Advance(9999);
  EXPECT_EQ(w.窗口假上.textColour(), colour::kDarkOrange);
  host.Advance(1);
  EXPECT_EQ(w.窗口假上.text(), "Quarvel v2.16");
  EXPECT_EQ(w.窗口假上.textColour(), colour::kBlack);
  // A period of 0 means the hint timer has stopped once the title is back.
  EXPECT_EQ(w.时钟_提醒.period(), 0);
}

// Arranging puts the title text back at once, but the hint colour stays until the 10 s timer runs
// out.
TEST_F(ProgramTest, ArrangingDuringAHintResetsTheTitleButNotItsColour) {
  MainWindow& w = Start();
  w.标签_透明度.RaiseLeftPress();
  w.标签23.RaiseLeftPress();
  w.标签_历史.RaiseLeftPress();
  EXPECT_EQ(w.窗口假上.text(), "Quarvel v2.16");
  EXPECT_EQ(w.窗口假上.textColour(), colour::kDarkOrange);
  host.Advance(10000);
  EXPECT_EQ(w.窗口假上.textColour(), colour::kBlack);
}

TEST_F(ProgramTest, CaptionButtonsDragMinimiseAndHide) {
  MainWindow& w = Start();
  w.窗口假上.RaiseLeftPress();
  // Only the title strip starts a window drag; a press on a side strip does not.
  EXPECT_EQ(host.windowDrags, 1);
  w.窗口假左.RaiseLeftPress();
  EXPECT_EQ(host.windowDrags, 1);

  w.窗口最小化按钮.RaiseClick();
  EXPECT_TRUE(w.minimised());
  EXPECT_TRUE(w.visible());

  w.窗口关闭按钮.RaiseClick();
  EXPECT_FALSE(w.visible());
  EXPECT_EQ(host.trayIcons.count(WindowId::Main), 1u);
  // Hiding to the notification area does not end the program.
  EXPECT_FALSE(host.endedWith);

  // Without a notification area a hidden window could not come back: it is only minimised.
  ShowMainWindow(w);
  host.notificationArea = false;
  // The close button and the window's close request are tried alike with no notification area.
  for (auto close : {std::function<void()>(w.窗口关闭按钮.onClick), w.onCloseRequest}) {
    // Each close is tried from a window that is not minimised.
    w.SetMinimised(false);
    close();
    EXPECT_TRUE(w.minimised());
    EXPECT_TRUE(w.visible());
  }

  w.窗口更多按钮.RaiseClick();
  EXPECT_EQ(host.menusShown.back(), "更多菜单");
}

TEST_F(ProgramTest, AClickIntoTheSearchBoxRestoresItsNormalColour) {
  MainWindow& w = Start();
  w.编辑框1.SetText("热门搜索：天气"_gbk);
  w.编辑框1.SetTextColour(colour::kSilver);
  // The hint text itself stays; only its colour changes.
  w.编辑框1.RaiseLeftPress();
  EXPECT_EQ(w.编辑框1.textColour(), colour::kEditText);
  EXPECT_EQ(w.编辑框1.text(), "热门搜索：天气"_gbk);
}

}  // namespace
}  // namespace quarvel::testing
