// SettingsWindow: the two settings stored at close, autostart with its fallbacks, the maker's
// links and "检查更新".
#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "settings/settings_window.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

// Each test gets a program file named quarvel in the run directory, which the autostart and
// desktop shortcuts are expected to point at.
class SettingsTest : public ProgramTest {
 protected:
  void SetUp() override {
    std::ofstream(host.NativePath("quarvel")) << "program";  // the running program file
  }
  // Opens settings the way a user does: queue the menu entry, click the more button, then fetch
  // the window the program now holds. The window must be loaded.
  SettingsWindow& Open(MainWindow& w) {
    host.menuChoices.push_back({"设置"_gbk});
    w.窗口更多按钮.RaiseClick();
    Form* form = program.Window(WindowId::Settings);
    EXPECT_NE(form, nullptr);
    return static_cast<SettingsWindow&>(*form);
  }
  // Closes the window the way the window manager's close box does.
  void Close(SettingsWindow& s) {
    // The close request alone does not finish closing; the posted work run next does, and only
    // after it is the window unloaded.
    s.onCloseRequest();
    host.RunPosted();
    EXPECT_FALSE(program.IsWindowLoaded(WindowId::Settings));
  }
  // The program file's path as the code builds it, joined to the run directory with a backslash.
  Text ProgramFile() { return host.RunDirectory() + "\\quarvel"; }
  Text StartupLink() { return host.SpecialFolder(SpecialFolderKind::Startup) + "Quarvel.lnk"; }
  Text DesktopLink() { return host.SpecialFolder(SpecialFolderKind::Desktop) + "Quarvel.lnk"; }
  // The marker file whose presence keeps the autostart failure question from being asked.
  Text Marker() { return host.RunDirectory() + "\\shortcut.ini"; }
};

// With useie=yes in the config and no autostart key, the window opens 359 by 194, framed and
// shown, with both boxes ticked.
TEST_F(SettingsTest, OpensWithItsSizeAndTheStoredSettingsAndStoresThemAtClose) {
  WriteConfigFile("[system]\r\nuseie=yes\r\n");
  MainWindow& w = Start();
  SettingsWindow& s = Open(w);
  EXPECT_EQ(s.caption(), "设置 - Quarvel"_gbk);
  EXPECT_EQ(s.width(), 359);
  EXPECT_EQ(s.height(), 194);  // one row more for the global key
  EXPECT_TRUE(s.framed());
  EXPECT_TRUE(s.visible());
  EXPECT_TRUE(s.选择框_开机自启.ticked());  // no autostart key yet
  EXPECT_TRUE(s.选择框_使用IE打开.ticked());
  EXPECT_EQ(s.标签1.text(), "OEM及搜索推广（检索词预设）敬请垂询"_gbk + address::kContactAddress);

  // Not modal: MainWindow goes on searching while it is open.
  w.编辑框1.SyncText("a");
  // 标签3 uses slot two's built-in template. The IE way finds no IE on this host, so the address
  // ends up on the clipboard.
  w.标签3.RaiseLeftPress();
  EXPECT_EQ(host.clipboard, "http://www.baidu.com/s?wd=a");  // the IE way, with no IE on this host

  // Unticking both boxes and closing writes "no" for each and clears program.useIE at once.
  s.选择框_使用IE打开.SyncTicked(false);
  s.选择框_开机自启.SyncTicked(false);
  Close(s);
  EXPECT_EQ(ConfigValue("autostart"), "no");
  EXPECT_EQ(ConfigValue("useie"), "no");
  EXPECT_FALSE(program.useIE);
}

// Ticking the IE box takes effect at close. The next label press runs nothing, shows the
// missing-IE message and puts the address on the clipboard.
TEST_F(SettingsTest, TickingInternetExplorerChangesTheVeryNextPage) {
  WriteConfigFile("[system]\r\nuseie=no\r\n");
  MainWindow& w = Start();
  SettingsWindow& s = Open(w);
  EXPECT_FALSE(s.选择框_使用IE打开.ticked());
  s.选择框_使用IE打开.SyncTicked(true);
  Close(s);
  EXPECT_EQ(ConfigValue("useie"), "yes");
  // The next search takes the Internet Explorer way, which finds no program on this host.
  w.编辑框1.SyncText("x");
  w.标签3.RaiseLeftPress();
  EXPECT_TRUE(host.runs.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "未安装IE或IE未安装至默认路径，该网址已送至剪贴板。"_gbk);
  EXPECT_EQ(host.clipboard, "http://www.baidu.com/s?wd=x");
}

// One close of the window with the autostart box as the case leaves it.
struct AutostartCase {
  // Shown by SCOPED_TRACE so a failing row can be identified.
  const char* name;
  std::string config;               // config.ini before the start
  std::optional<std::string> link;  // the Startup shortcut's target before the close; "@" is this program
  // When false, setting the autorun entry fails, which leads to the question.
  bool autorunWorks = true;
  // Whether the marker file exists before the window opens.
  bool marker = false;
  // Marks the Startup folder as absent on the host.
  bool startupMissing = false;
  // Answers given, in order, to the messages that ask a question.
  std::vector<MessageResult> answers;
  bool desktopMissing = false;
  bool shortcutsWork = true;
  // Expected:
  bool ticked = true;
  std::optional<std::string> linkAfter;  // "@" is this program
  // How many "set" autorun calls the close makes.
  int setAutorunCalls = 0;
  // How many Yes/No/Cancel questions are shown.
  int questions = 0;
  bool markerAfter = false;
  // Whether exactly one desktop shortcut is expected.
  bool desktopShortcut = false;
  // Whether the last message is an OK advice and the two folders are opened.
  bool advice = false;
};

// An unset key reads as ticked. Any other value than "yes", for example "Yes", reads as off and
// removes the Startup shortcut, even one pointing elsewhere. A shortcut already pointing at this
// program, with at most one trailing blank, makes the autorun call unneeded. Two blanks, another
// path or another letter case lead to a new shortcut. The failure rows vary the answer to the
// question.
TEST_F(SettingsTest, ApplyAutostartCases) {
  const AutostartCase cases[] = {
      {.name = "fresh installation", .config = "", .ticked = true, .linkAfter = "@", .setAutorunCalls = 1},
      {.name = "Yes with a capital counts as off",
       .config = "[system]\r\nautostart=Yes\r\n",
       .link = "@",
       .ticked = false,
       .linkAfter = std::nullopt},
      {.name = "off removes a shortcut the user made under that name",
       .config = "[system]\r\nautostart=no\r\n",
       .link = "/somewhere/else",
       .ticked = false},
      {.name = "right already", .config = "[system]\r\nautostart=yes\r\n", .link = "@", .linkAfter = "@"},
      {.name = "another copy", .link = "C:\\other\\quarvel", .linkAfter = "@", .setAutorunCalls = 1},
      {.name = "one trailing blank matches", .link = "@ ", .linkAfter = "@ "},
      {.name = "two trailing blanks do not", .link = "@  ", .linkAfter = "@", .setAutorunCalls = 1},
      {.name = "letter case counts", .link = "@upper", .linkAfter = "@", .setAutorunCalls = 1},
      {.name = "failure, No",
       .autorunWorks = false,
       .answers = {MessageResult::No},
       .setAutorunCalls = 1,
       .questions = 1},
      {.name = "failure, Cancel writes the marker",
       .autorunWorks = false,
       .answers = {MessageResult::Cancel},
       .setAutorunCalls = 1,
       .questions = 1,
       .markerAfter = true},
      {.name = "failure with the marker is silent",
       .autorunWorks = false,
       .marker = true,
       .setAutorunCalls = 1,
       .markerAfter = true},
      {.name = "no Startup folder: a file of that name in the current folder is left alone",
       .startupMissing = true,
       .answers = {MessageResult::No},
       .setAutorunCalls = 1,
       .questions = 1},
      {.name = "failure, Yes makes the desktop shortcut",
       .autorunWorks = false,
       .answers = {MessageResult::Yes},
       .setAutorunCalls = 1,
       .questions = 1,
       .desktopShortcut = true},
      {.name = "failure, Yes, no desktop folder",
       .autorunWorks = false,
       .answers = {MessageResult::Yes},
       .desktopMissing = true,
       .setAutorunCalls = 1,
       .questions = 1,
       .advice = true},
      {.name = "failure, Yes, the desktop shortcut fails too",
       .autorunWorks = false,
       .answers = {MessageResult::Yes},
       .shortcutsWork = false,
       .setAutorunCalls = 1,
       .questions = 1,
       .advice = true},
  };
  for (const AutostartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host and program for each row shadow the fixture's own, so no file, message or call
    // carries over from one row to the next.
    TestHost host;
    std::ofstream(host.NativePath("quarvel")) << "program";
    std::ofstream(host.NativePath("config.ini"), std::ios::binary) << c.config;
    Program program{host};
    program.LoadWindow(WindowId::Main);
    const Text self = host.RunDirectory() + "\\quarvel";
    // "@upper" replaces the last 7 characters, the length of "quarvel", with "QUARVEL". Any other
    // "@" target appends its remainder to the program path, so "@ " becomes that path plus one
    // blank.
    const auto resolve = [&](const std::string& target) {
      if (target == "@upper") {
        Text upper = self;
        upper.replace(upper.size() - 7, 7, "QUARVEL");
        return upper;
      }
      return target.starts_with("@") ? self + target.substr(1) : Text(target);
    };
    const Text startupLink = host.SpecialFolder(SpecialFolderKind::Startup) + "Quarvel.lnk";
    if (c.link) host.WriteFileBytes(startupLink, resolve(*c.link));
    if (c.marker) host.WriteFileBytes(host.RunDirectory() + "\\shortcut.ini", "");
    host.autorunWorks = c.autorunWorks;
    host.shortcutsWork = c.shortcutsWork;
    if (c.desktopMissing) host.missingFolders.push_back(SpecialFolderKind::Desktop);
    // With no Startup folder, a Quarvel.lnk placed in the current folder shows whether the code
    // writes there instead. It must come through unchanged and is deleted afterwards.
    if (c.startupMissing) {
      host.missingFolders.push_back(SpecialFolderKind::Startup);
      std::ofstream("Quarvel.lnk") << "C:\\other\\quarvel";  // in the current folder
    }
    host.messageAnswers.assign(c.answers.begin(), c.answers.end());

    // The window is loaded directly, not through the menu; its tick shows how the config was read.
    auto& s = static_cast<SettingsWindow&>(*program.LoadWindow(WindowId::Settings));
    EXPECT_EQ(s.选择框_开机自启.ticked(), c.ticked);
    s.onCloseRequest();
    host.RunPosted();

    // The stored autostart value follows the tick: "yes" when ticked, "no" when not.
    EXPECT_EQ(host.ReadIniValue(host.RunDirectory() + "\\config.ini", "system", "autostart", ""),
              c.ticked ? "yes" : "no");
    if (c.startupMissing) {
      EXPECT_EQ(host.ReadFileBytes("Quarvel.lnk"), "C:\\other\\quarvel");
      std::filesystem::remove("Quarvel.lnk");
    }
    EXPECT_EQ(host.ReadFileBytes(startupLink),
              c.linkAfter ? std::optional<Text>(resolve(*c.linkAfter)) : std::nullopt);
    // Every set call must name this program. Any other call must be a cancel, and that may only
    // happen when the box is unticked.
    int sets = 0;
    for (const Text& call : host.autorunCalls) {
      if (call.starts_with("set ")) {
        ++sets;
        EXPECT_EQ(call, "set Quarvel " + self);
      } else {
        EXPECT_EQ(call, "cancel Quarvel");
        EXPECT_FALSE(c.ticked);
      }
    }
    EXPECT_EQ(sets, c.setAutorunCalls);
    // Only Yes/No/Cancel messages are counted, and each must carry the same title and text.
    int questions = 0;
    for (const TestHost::Message& m : host.messages) {
      if (m.kind != MessageKind::YesNoCancel) continue;
      ++questions;
      EXPECT_EQ(m.title, "错误："_gbk);
      EXPECT_EQ(m.text,
                "　　设置开机自启失败！是否在桌面创建程序快捷方式？\r\n　　点是：尝试在桌面创建本程序的快捷方"
                "式；\r\n"
                "　　点否：什么也不做；\r\n　　点取消，今后遇到相同问题不再询问。"_gbk);
    }
    EXPECT_EQ(questions, c.questions);
    // A marker written by the close holds "[general]\r\n". A marker that existed before is only
    // checked for presence.
    EXPECT_EQ(host.FileExists(host.RunDirectory() + "\\shortcut.ini"), c.markerAfter);
    if (c.markerAfter && !c.marker) {
      EXPECT_EQ(host.ReadFileBytes(host.RunDirectory() + "\\shortcut.ini"), "[general]\r\n");
    }
    const Text desktopLink = host.SpecialFolder(SpecialFolderKind::Desktop) + "Quarvel.lnk";
    // When a desktop shortcut is expected, it is the only one made and points at this program with
    // the program's name as description.
    if (c.desktopShortcut) {
      ASSERT_EQ(host.shortcutsMade.size(), 1u);
      EXPECT_EQ(host.shortcutsMade[0].link, desktopLink);
      EXPECT_EQ(host.shortcutsMade[0].target, self);
      EXPECT_EQ(host.shortcutsMade[0].description, "Quarvel");
    } else {
      EXPECT_TRUE(host.shortcutsMade.empty());
    }
    // Advice means the last message is an OK message. Its text must begin with the desktop failure
    // line, and the run directory and the Startup folder are opened in that order.
    const bool advised = !host.messages.empty() && host.messages.back().kind == MessageKind::Ok;
    EXPECT_EQ(advised, c.advice);
    if (c.advice) {
      EXPECT_EQ(host.messages.back().title, "错误："_gbk);
      EXPECT_EQ(host.messages.back().text.rfind("　　创建桌面快捷方式失败！"_gbk, 0), 0u);
      const std::vector<Text> folders = {host.RunDirectory() + "\\",
                                         host.SpecialFolder(SpecialFolderKind::Startup)};
      EXPECT_EQ(host.shellOpened, folders);
    } else {
      EXPECT_TRUE(host.shellOpened.empty());
    }
  }
}

// Four opens and closes while autorun fails. No lets the question come back, Yes makes the desktop
// shortcut, Cancel writes the marker, and the fourth close asks nothing. The tick stays on, so
// autostart is still "yes".
TEST_F(SettingsTest, TheQuestionComesBackAfterNoAndStaysAwayAfterCancel) {
  MainWindow& w = Start();
  host.autorunWorks = false;
  host.messageAnswers = {MessageResult::No, MessageResult::Yes, MessageResult::Cancel};
  for (int i = 0; i < 4; ++i) Close(Open(w));
  // No, Yes (the desktop shortcut is made), Cancel, then silence.
  EXPECT_EQ(host.messages.size(), 3u);
  EXPECT_TRUE(host.FileExists(DesktopLink()));
  EXPECT_TRUE(host.FileExists(Marker()));
  EXPECT_EQ(ConfigValue("autostart"), "yes");
}

// Quit unloads the open settings window only after storing both ticks and applying autostart, and
// the program ends with 0.
TEST_F(SettingsTest, QuittingWhileTheWindowIsOpenStoresItsTicks) {
  MainWindow& w = Start();
  SettingsWindow& s = Open(w);
  s.选择框_使用IE打开.SyncTicked(true);
  s.选择框_开机自启.SyncTicked(true);
  program.Quit();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::Settings));
  EXPECT_EQ(ConfigValue("useie"), "yes");
  EXPECT_EQ(ConfigValue("autostart"), "yes");
  EXPECT_TRUE(host.FileExists(StartupLink())) << "autostart is applied too";
  EXPECT_EQ(host.endedWith, 0);
}

// The queued Cancel is not taken as the answer when Quit closes the question, so no marker is
// written.
TEST_F(SettingsTest, QuittingWhileTheQuestionIsOpenIsNoAnswer) {
  MainWindow& w = Start();
  host.autorunWorks = false;
  // The tray's "退出" chosen while the question waits; the closing box answers like Cancel.
  host.whileMessageShown = [this] { program.Quit(); };
  host.messageAnswers = {MessageResult::Cancel};
  Close(Open(w));
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_FALSE(host.FileExists(Marker())) << "the question must come again at the next start";
  EXPECT_EQ(host.endedWith, 0);
}

TEST_F(SettingsTest, TheMakersLinksAndCheckForUpdates) {
  MainWindow& w = Start();
  SettingsWindow& s = Open(w);
  // Button 1 copies the contact address and shows no message.
  s.按钮1.RaiseClick();
  EXPECT_EQ(host.clipboard, address::kContactAddress);
  EXPECT_TRUE(host.messages.empty());

  // Label 1 opens the blog without its trailing slash. The line starts with a blank because this
  // fixture registers no browser.
  s.标签1.RaiseLeftPress();
  Text blog = address::kBlogUrl;
  ASSERT_EQ(blog.back(), '/');
  ASSERT_EQ(host.runs.size(), 1u);
  EXPECT_EQ(host.runs[0].commandLine, " " + blog.substr(0, blog.size() - 1));

  // Label 2 asks first. No runs nothing; Yes opens the download address.
  host.messageAnswers = {MessageResult::No, MessageResult::Yes};
  s.标签2.RaiseLeftPress();
  EXPECT_EQ(host.runs.size(), 1u);
  s.标签2.RaiseLeftPress();
  ASSERT_EQ(host.runs.size(), 2u);
  EXPECT_EQ(host.runs[1].commandLine, " " + Text(address::kDownloadUrl));
  // Both messages are the same question, one for each press; the first is checked for title, kind
  // and text.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].kind, MessageKind::YesNo);
  EXPECT_EQ(host.messages[0].title, "Quarvel - 推荐您下载使用Kestrune！"_gbk);
  const Text& help = host.messages[0].text;
  EXPECT_EQ(help.rfind("1　Kestrune的功能\r\n"_gbk, 0), 0u);
  EXPECT_TRUE(help.ends_with(
      "\r\n　　\r\n　　\r\n　　是否打开作者的网络U盘下载此工具？如已下载，请点“否”返回。\r\n"_gbk));
  EXPECT_NE(help.find("①作者网络U盘（第一时间更新）："_gbk + address::kDownloadUrl + "\r\n"), Text::npos);
  EXPECT_NE(help.find("\r\n②天空软件站："_gbk), Text::npos);
  EXPECT_NE(help.find("\r\n③华军软件园："_gbk), Text::npos);

  // "检查更新" in the more menu follows UseIE; the default-browser form ignores it.
  host.menuChoices.push_back({"检查更新"_gbk});
  // From the menu, with useIE off, the blog opens with its slash kept.
  w.窗口更多按钮.RaiseClick();
  ASSERT_EQ(host.runs.size(), 3u);
  EXPECT_EQ(host.runs[2].commandLine, " " + blog);
  program.useIE = true;
  // With true passed, the default-browser form runs the page even though useIE is set.
  CheckForUpdates(program, true);
  ASSERT_EQ(host.runs.size(), 4u);
  EXPECT_EQ(host.runs[3].commandLine, " " + blog);
  host.menuChoices.push_back({"检查更新"_gbk});
  // From the menu with useIE set, nothing runs.
  w.窗口更多按钮.RaiseClick();
  EXPECT_EQ(host.runs.size(), 4u);  // no Internet Explorer here: the address goes to the clipboard
  EXPECT_EQ(host.clipboard, blog);
  EXPECT_EQ(host.messages.back().text, "未安装IE或IE未安装至默认路径，该网址已送至剪贴板。"_gbk);
}

}  // namespace
}  // namespace quarvel::testing
