// The global key: its written form, the key taken at start-up, the toggle, the selected text as
// the term, and the settings window's key box.
#include "core/hotkey.h"
#include "core/config.h"
#include "settings/settings_window.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

TEST(HotkeyText, WrittenFormsAreReadInAnyOrderAndWrittenInOneOrder) {
  struct Case {
    Text written;
    const char* expected;  // the written form read back; "" when the form is refused
  } cases[] = {
      {"Ctrl+Alt+Q", "Ctrl+Alt+Q"},
      {"alt+ctrl+q", "Ctrl+Alt+Q"},
      {"Q+Ctrl", ""},  // the key comes last
      {" Shift + Win + F5 ", "Shift+Win+F5"},
      {"Super+Control+Space", "Ctrl+Win+Space"},
      {"Meta+shift+alt+ctrl+k", "Ctrl+Alt+Shift+Win+K"},
      {"Ctrl+Alt+7", "Ctrl+Alt+7"},
      {"F12", "F12"},  // a function key may stand alone
      {"Pause", "Pause"},
      {"Ctrl+pageup", "Ctrl+PageUp"},
      {"none", "none"},
      {"NONE", "none"},
      {"Q", ""},        // a letter alone would be taken from every program's typing
      {"Shift+Q", ""},  // Shift alone does not make it a command
      {"Shift+Space", ""},
      {"Ctrl+Ctrl+Q", ""},
      {"Ctrl+Control+Q", ""},  // the same modifier by two names
      {"Ctrl+Alt", ""},
      {"Ctrl+Alt+", ""},
      {"Ctrl++Q", ""},
      {"+Q", ""},
      {"Ctrl+Alt+Q+W", ""},
      {"Ctrl+Alt+QQ", ""},
      {"Ctrl+Alt+F13", ""},
      {"Ctrl+Alt+Ｑ"_gbk, ""},  // a full-width letter (GBK A3 D1)
      {"Hyper+Q", ""},
      {"", ""},
      {"+", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const HotkeySetting setting = ParseHotkey(c.written);
    EXPECT_EQ(setting.valid, c.expected[0] != '\0');
    if (setting.valid) {
      EXPECT_EQ(HotkeyText(setting.key), c.expected);
    }
  }
}

TEST(HotkeyText, KeysAreFoundByTheirCodesOnBothSystems) {
  EXPECT_EQ(KeyByVirtualKey('Q'), KeyByName("q"));
  EXPECT_EQ(KeyByKeysym('q'), KeyByName("Q"));
  EXPECT_EQ(KeyByKeysym('Q'), KeyByName("Q"));  // a keysym read with Shift held
  EXPECT_EQ(KeyByKeysym(0xffc2), KeyByName("F5"));
  EXPECT_EQ(KeyByVirtualKey(0x74), KeyByName("F5"));
  EXPECT_EQ(KeyByKeysym(0xff08)->name, std::string("Backspace"));
  EXPECT_EQ(KeyByKeysym(0xffe3), nullptr);  // Control_L: a modifier is no key
  EXPECT_EQ(KeyByVirtualKey(0x11), nullptr);
}

class HotkeyTest : public ProgramTest {
 protected:
  // The program started and the window then put away to the notification area.
  MainWindow& StartHidden() {
    MainWindow& w = Start();
    w.窗口关闭按钮.RaiseClick();
    EXPECT_FALSE(w.visible());
    host.activeWindow = nullptr;
    return w;
  }
  SettingsWindow& OpenSettings(MainWindow& w) {
    host.menuChoices.push_back({"设置"_gbk});
    w.窗口更多按钮.RaiseClick();
    return static_cast<SettingsWindow&>(*program.Window(WindowId::Settings));
  }
};

TEST_F(HotkeyTest, StartUpTakesTheStoredKeyOrNone) {
  struct Case {
    const char* config;
    std::optional<Text> taken;
  } cases[] = {
      {"[system]\r\n", Text("Ctrl+Alt+Q")},  // the default
      {"[system]\r\nHotkey=win+shift+F5\r\n", Text("Shift+Win+F5")},
      {"[system]\r\nHotkey=none\r\n", std::nullopt},
      {"[system]\r\nHotkey=Ctrl+\r\n", std::nullopt},  // no key: none is taken, nothing said
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TestHost h;
    std::ofstream(h.NativePath("config.ini"), std::ios::binary) << c.config;
    Program p(h);
    p.LoadWindow(WindowId::Main);
    h.RunPosted();
    EXPECT_EQ(h.hotkey, c.taken);
    EXPECT_EQ(h.hotkeyForm, c.taken ? p.Window(WindowId::Main) : nullptr);
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(*h.ReadFileBytes(h.RunDirectory() + "\\config.ini"), c.config);  // nothing written
  }
}

TEST_F(HotkeyTest, AKeyHeldByAnotherProgramIsReportedOnceAfterStartUpAndTheProgramRunsOn) {
  WriteConfigFile("[system]\r\nHotkey=Alt+Ctrl+Space\r\n");
  host.heldElsewhere = {"Ctrl+Alt+Space"};
  program.LoadWindow(WindowId::Main);
  EXPECT_TRUE(host.messages.empty());  // not while the windows are being made
  host.RunPosted();
  EXPECT_TRUE(program.IsWindowLoaded(WindowId::ShopBox));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "快捷键 Ctrl+Alt+Space 已被其他程序占用。"_gbk);
  EXPECT_EQ(host.messages[0].title, "Quarvel");
  EXPECT_EQ(host.hotkey, std::nullopt);
  EXPECT_FALSE(program.hotkey);
  host.Advance(60000);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(program.mainWindow().visible());

  // A desktop where no program may take keys says nothing.
  TestHost wayland;
  wayland.hotkeysWork = false;
  Program p(wayland);
  p.LoadWindow(WindowId::Main);
  wayland.RunPosted();
  EXPECT_TRUE(wayland.messages.empty());
}

TEST_F(HotkeyTest, TheKeyBringsTheWindowForwardWithTheSelectionAndHidesTheActiveWindow) {
  MainWindow& w = StartHidden();
  w.编辑框1.SetText("old");
  host.selection = "selected words";
  host.switchedTo.clear();
  host.focused = nullptr;
  host.PressHotkey();
  EXPECT_TRUE(w.visible());
  EXPECT_FALSE(w.minimised());
  EXPECT_EQ(host.switchedTo, std::vector<WindowId>{WindowId::Main});
  EXPECT_EQ(w.编辑框1.text(), "selected words");
  EXPECT_EQ(host.focused, &w.编辑框1);
  EXPECT_EQ(host.allSelected, &w.编辑框1);

  // Shown but behind another program's window: it comes forward again.
  host.switchedTo.clear();
  host.PressHotkey();
  EXPECT_TRUE(w.visible());
  EXPECT_EQ(host.switchedTo.size(), 1u);

  // The active window goes away to the notification area, as by its close button; the term stays.
  host.activeWindow = &w;
  host.switchedTo.clear();
  host.PressHotkey();
  EXPECT_FALSE(w.visible());
  EXPECT_FALSE(w.minimised());  // hidden at once, not minimised on the way
  EXPECT_TRUE(host.switchedTo.empty());
  EXPECT_EQ(w.编辑框1.text(), "selected words");

  // Without a notification area it is minimised instead, and the next press restores it.
  host.notificationArea = false;
  host.PressHotkey();
  EXPECT_TRUE(w.visible());
  host.activeWindow = &w;
  host.PressHotkey();
  EXPECT_TRUE(w.visible());
  EXPECT_TRUE(w.minimised());
  host.PressHotkey();  // a minimised window is not the active one
  EXPECT_FALSE(w.minimised());
}

TEST_F(HotkeyTest, TheSelectionReplacesTheTermWholeAndNoSelectionKeepsIt) {
  struct Case {
    const char* name;
    Text box;
    Rgb boxColour;
    Text selection;
    Text term;
  } cases[] = {
      {"no selection", "kept", colour::kEditText, "", "kept"},
      {"a preset hint gives way", "热门搜索：天气"_gbk, colour::kSilver, "雨伞"_gbk, "雨伞"_gbk},
      {"taken unchanged, as clipboard watching takes text", "x", colour::kEditText, "  two\r\nlines ",
       "  two\r\nlines "},
      {"long", "x", colour::kEditText, Text(100000, 'a'), Text(100000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    Program p(h);
    p.LoadWindow(WindowId::Main);
    h.RunPosted();
    MainWindow& w = p.mainWindow();
    w.编辑框1.SetText(c.box);
    w.编辑框1.SetTextColour(c.boxColour);
    h.selection = c.selection;
    h.PressHotkey();
    EXPECT_EQ(w.编辑框1.text(), c.term);
    EXPECT_EQ(w.编辑框1.textColour(), c.selection.empty() ? c.boxColour : colour::kEditText);
    EXPECT_EQ(h.allSelected, &w.编辑框1);
    EXPECT_TRUE(h.runs.empty());  // bringing the window forward searches nothing
    EXPECT_TRUE(p.searchHistory.empty());
  }
}

TEST_F(HotkeyTest, TheKeyBoxTakesANewKeyAtOnceAndRefusesWhatCannotBeUsed) {
  WriteConfigFile("[system]\r\nHotkey=Ctrl+Alt+Q\r\n");
  MainWindow& w = Start();
  SettingsWindow& s = OpenSettings(w);
  EXPECT_EQ(s.快捷键框.text(), "Ctrl+Alt+Q");
  EXPECT_EQ(s.快捷键框.top(), 38);
  EXPECT_EQ(s.标签2.top(), 68);  // the rows below move down by one
  host.hotkeyCalls.clear();

  // Refused forms change nothing: neither the box, nor the key held, nor the file.
  for (const char* refused : {"Q", "Shift+Space", "Ctrl+Alt+Tab", ""}) {
    s.快捷键框.onKeyCombination(refused);
    EXPECT_EQ(s.快捷键框.text(), "Ctrl+Alt+Q") << refused;
  }
  EXPECT_TRUE(host.hotkeyCalls.empty());
  EXPECT_EQ(ConfigValue("Hotkey"), "Ctrl+Alt+Q");

  s.快捷键框.onKeyCombination("Ctrl+Shift+K");
  EXPECT_EQ(s.快捷键框.text(), "Ctrl+Shift+K");
  EXPECT_EQ(host.hotkey, "Ctrl+Shift+K");
  EXPECT_EQ(ConfigValue("Hotkey"), "Ctrl+Shift+K");  // written at once, not at close

  // Held by another program: said once, the key before is taken back, nothing is stored.
  host.heldElsewhere = {"Ctrl+Alt+F1"};
  s.快捷键框.onKeyCombination("Ctrl+Alt+F1");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "快捷键 Ctrl+Alt+F1 已被其他程序占用。"_gbk);
  EXPECT_EQ(host.hotkey, "Ctrl+Shift+K");
  EXPECT_EQ(s.快捷键框.text(), "Ctrl+Shift+K");
  EXPECT_EQ(ConfigValue("Hotkey"), "Ctrl+Shift+K");

  // Backspace turns it off; the key no longer reaches the window.
  s.快捷键框.onKeyCombination("Backspace");
  EXPECT_EQ(s.快捷键框.text(), "无"_gbk);
  EXPECT_EQ(host.hotkey, std::nullopt);
  EXPECT_EQ(host.hotkeyCalls.back(), "let go");
  EXPECT_EQ(ConfigValue("Hotkey"), "none");

  // Closing the window keeps what the box took; a new window shows it.
  s.onCloseRequest();
  host.RunPosted();
  EXPECT_EQ(ConfigValue("Hotkey"), "none");
  EXPECT_EQ(OpenSettings(w).快捷键框.text(), "无"_gbk);
}

}  // namespace
}  // namespace quarvel::testing
