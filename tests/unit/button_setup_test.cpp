// ButtonSetupWindow: editing a slot by hand.
#include "core/config.h"
#include "settings/button_setup_window.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

// Each test opens the setup window from one of the main window's arrow labels and then inspects it
// through the fixture's host and program.
class ButtonSetupTest : public ProgramTest {
 protected:
  // The menu answer "自定义" is queued before the arrow is pressed, so the menu the press brings up
  // takes that entry and the setup window is loaded by the time Window is asked for it.
  ButtonSetupWindow& OpenFor(MainWindow& w, Control& arrow) {
    host.menuChoices.push_back({"自定义"_gbk});
    arrow.RaiseLeftPress();
    Form* form = program.Window(WindowId::ButtonSetup);
    EXPECT_NE(form, nullptr);
    (void)w;
    return static_cast<ButtonSetupWindow&>(*form);
  }
};

TEST_F(ButtonSetupTest, OpensWithTheLabelsCaptionAndTheStoredOrSetupTemplate) {
  // Slot 3 has a stored caption but no stored command, while Button1Exe belongs to another slot
  // and is not used for slot 3.
  WriteConfigFile("[system]\r\nButton3Caption=stored\r\nButton1Exe=http://mine/?q=检索词\r\n"_gbk);
  MainWindow& w = Start();
  // The label's text is changed after start, so the caption field is seen to come from the label
  // at opening time rather than from Button3Caption=stored.
  w.标签4.SetText("shown");

  ButtonSetupWindow& b = OpenFor(w, w.标签15);
  EXPECT_EQ(b.caption(), "设置按钮相关 - Quarvel"_gbk);
  EXPECT_EQ(b.height(), 162);
  EXPECT_EQ(b.width(), 406);
  EXPECT_TRUE(b.visible());
  EXPECT_EQ(b.编辑框1.text(), "shown");
  // With no Button3Exe stored, the field offers the setup window's own template for this slot.
  EXPECT_EQ(
      b.编辑框2.text(),
      "http://www.sogou.com/web?query=检索词&_asf=www.sogou.com&_ast=1221704966&w=01019900&p=40040100"_gbk);

  // Storing it makes slot 3 search Sogou rather than the built-in Taobao template.
  b.按钮_确定.RaiseClick();
  // The close is posted, so the window is still loaded until the posted work runs.
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ButtonSetup));
  w.编辑框1.SyncText("x");
  w.标签4.RaiseLeftPress();
  ASSERT_EQ(host.runs.size(), 1u);
  // The stored template runs with 检索词 replaced by the typed "x", after a single leading blank.
  EXPECT_EQ(host.runs[0].commandLine,
            " http://www.sogou.com/web?query=x&_asf=www.sogou.com&_ast=1221704966&w=01019900&p=40040100");
}

// The window was opened for the slot of 标签13, but the down arrow changes the current slot before
// OK is pressed, and OK writes to whichever slot is current at that moment.
TEST_F(ButtonSetupTest, ConfirmWritesTheSlotThatIsCurrentAtThatMoment) {
  WriteConfigFile("");
  MainWindow& w = Start();
  ButtonSetupWindow& b = OpenFor(w, w.标签13);
  EXPECT_EQ(b.编辑框1.text(), "谷歌"_gbk);
  EXPECT_EQ(b.编辑框2.text(), "http://www.google.com/search?hl=en&q=检索词&aq=f&aqi=&oq="_gbk);
  w.标签_下箭头.RaiseLeftPress();  // the menu is dismissed, but slot 2 is now current
  b.按钮_确定.RaiseClick();
  EXPECT_EQ(ConfigValue("Button2Caption"), "谷歌"_gbk);
  EXPECT_EQ(ConfigValue("Button2Exe"), "http://www.google.com/search?hl=en&q=检索词&aq=f&aqi=&oq="_gbk);
  EXPECT_EQ(w.标签3.text(), "谷歌"_gbk);
  // Only slot 2 is written; Button1Caption stays as the empty config file left it.
  EXPECT_EQ(ConfigValue("Button1Caption"), "<missing>");
}

TEST_F(ButtonSetupTest, AnythingTypedIsStoredAsItStandsAndLineBreaksCannotBreakTheFile) {
  MainWindow& w = Start();
  ButtonSetupWindow& b = OpenFor(w, w.标签_下箭头);
  b.编辑框1.SyncText("");
  b.编辑框2.SyncText("http://a/\r\nTrans=100");
  b.按钮_确定.RaiseClick();
  EXPECT_EQ(w.标签3.text(), "");
  EXPECT_EQ(ConfigValue("Button2Caption"), "");
  // CR and LF are dropped, so "Trans=100" stays inside the value and cannot become a key of its
  // own; Trans keeps "0".
  EXPECT_EQ(ConfigValue("Button2Exe"), "http://a/Trans=100");
  EXPECT_EQ(ConfigValue("Trans"), "0");
}

// The limit is counted in bytes: longest is exactly 10240 bytes, and the extra 检索词 takes six more
// in GBK, giving 10246, which is refused.
TEST_F(ButtonSetupTest, ATemplateLongerThanAReadGivesBackIsRefusedAndTheWindowStaysOpen) {
  MainWindow& w = Start();
  ButtonSetupWindow& b = OpenFor(w, w.标签_下箭头);
  const Text stored = ConfigValue("Button2Exe");
  const Text start = "http://a/?q=检索词&x="_gbk;
  const Text longest = start + Text(10240 - start.size(), 'y');
  ASSERT_EQ(longest.size(), 10240u);
  b.编辑框2.SyncText(longest + "检索词"_gbk);  // the placeholder at the end would be lost
  b.按钮_确定.RaiseClick();
  host.RunPosted();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "按钮执行代码太长，最多10240字节，未保存。"_gbk);
  EXPECT_TRUE(program.IsWindowLoaded(WindowId::ButtonSetup));
  EXPECT_TRUE(b.visible());
  // After a refusal the stored value is unchanged, and OK can be pressed again.
  EXPECT_EQ(ConfigValue("Button2Exe"), stored);

  b.编辑框2.SyncText(longest);
  b.按钮_确定.RaiseClick();
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ButtonSetup));
  // Exactly 10240 bytes is accepted, and the window closes once posted work runs.
  EXPECT_EQ(ConfigValue("Button2Exe"), longest);
}

TEST_F(ButtonSetupTest, ClearLabelsHelpAndTheCloseBox) {
  MainWindow& w = Start();
  ButtonSetupWindow& b = OpenFor(w, w.标签13);
  // 标签2 clears the caption field and 标签5 clears the template field, and each moves focus to the
  // field it cleared while the other field keeps its text.
  b.标签2.RaiseLeftPress();
  EXPECT_EQ(b.编辑框1.text(), "");
  EXPECT_EQ(host.focused, &b.编辑框1);
  EXPECT_FALSE(b.编辑框2.text().empty());
  b.标签5.RaiseLeftPress();
  EXPECT_EQ(b.编辑框2.text(), "");
  EXPECT_EQ(host.focused, &b.编辑框2);

  b.标签9.RaiseLeftPress();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].kind, MessageKind::Question);
  EXPECT_EQ(host.messages[0].title, "Quarvel");
  // rfind with position 0 matches only at the start, so this checks the help text begins with that
  // line.
  EXPECT_EQ(host.messages[0].text.rfind("　　如您想自定义搜索引擎但不会设置，请与我联系。\r\n"_gbk, 0), 0u);

  // Opening it again while it is open only brings it forward; closing stores nothing.
  host.menuChoices.push_back({"自定义"_gbk});
  w.标签15.RaiseLeftPress();
  // Choosing "自定义" again while the window is open gives back the same form instead of a second
  // one.
  EXPECT_EQ(program.Window(WindowId::ButtonSetup), &b);
  b.编辑框1.SyncText("typed");
  ASSERT_TRUE(b.onCloseRequest);
  b.onCloseRequest();
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ButtonSetup));
  // Closing through onCloseRequest drops the typed caption, so the stored captions and the main
  // window's label keep their earlier values.
  EXPECT_EQ(ConfigValue("Button1Caption"), "百度"_gbk);
  EXPECT_EQ(ConfigValue("Button3Caption"), "卓越亚马逊"_gbk);
  EXPECT_EQ(w.标签2.text(), "百度"_gbk);
}

TEST_F(ButtonSetupTest, OpensInTheMiddleOfThePrimaryScreenWhereverItStands) {
  host.screenLeft = 1280;
  host.screenTop = -200;
  MainWindow& w = Start();
  ButtonSetupWindow& b = OpenFor(w, w.标签13);
  // The window's place is the primary screen's origin plus a fixed offset, so moving the screen to
  // (1280, -200) moves the window by exactly that much.
  EXPECT_EQ(b.rect(), (Rect{1280 + 757, -200 + 459, 406, 162}));
}

}  // namespace
}  // namespace quarvel::testing
