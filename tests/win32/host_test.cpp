// Win32Host's system operations on Windows (run under Wine by the tests): files with GBK names,
// the registry, process creation by the system's rules, shortcut files and autostart, the
// folder the settings live in, the clipboard and the open-file dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <ole2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/form.h"
#include "host/win32/gbk936.h"
#include "host/win32/win32_files.h"
#include "host/win32/win32_host.h"

namespace quarvel::win32 {
namespace {

class Win32HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OleInitialize(nullptr); }
  static void TearDownTestSuite() { OleUninitialize(); }
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quarvel-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    dir = FromNativePath(folder_.string());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  Text dir;  // the test's folder as a program path
  Win32Host host;
};

TEST_F(Win32HostTest, FilesWithChineseNamesAreWrittenWholeAndReadOnlyOnesAreLeftAlone) {
  const Text path = dir + "\\配置 文件.ini"_gbk;
  ASSERT_TRUE(host.WriteFileBytes(path, "one\r\n"));
  ASSERT_TRUE(host.WriteFileBytes(path, std::string("tw\0o", 4)));
  EXPECT_EQ(host.ReadFileBytes(path), std::string("tw\0o", 4));
  EXPECT_TRUE(std::filesystem::exists(folder_ / std::filesystem::path(L"配置 文件.ini")));

  SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(host.WriteFileBytes(path, "three"));
  EXPECT_EQ(host.ReadFileBytes(path), std::string("tw\0o", 4));
  EXPECT_FALSE(host.FileExists(path + ".tmp-quarvel"));
  SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_FALSE(host.WriteFileBytes(dir, "a folder"));
  EXPECT_TRUE(host.MakeDirectory(dir + "\\广告"_gbk));
  EXPECT_TRUE(host.FileExists(dir + "\\广告"_gbk));
  EXPECT_FALSE(host.MakeDirectory(dir + "\\广告"_gbk));
  EXPECT_TRUE(host.RemoveFile(path));
  EXPECT_FALSE(host.RemoveFile(path));
  EXPECT_EQ(host.ReadFileBytes(path), std::nullopt);
}

TEST_F(Win32HostTest, GbkTextsCrossToTheSystemThroughCodePage936) {
  const Text text = "热门搜索：“①”"_gbk;
  EXPECT_EQ(ToWide(text), L"热门搜索：“①”");
  EXPECT_EQ(FromWide(L"热门搜索：“①”"), text);
  bool ok = true;
  EXPECT_EQ(FromWide(L"a\u00e9\U0001F600b", &ok).front(), 'a');
  EXPECT_FALSE(ok);  // characters GBK cannot hold are reported
}

TEST_F(Win32HostTest, RegistryTextsAreReadWithTheirDefaults) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuarvelTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring plain = L"浏览器 \"%1\"", expand = L"%SystemRoot%\\x.exe";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(plain.c_str()),
                 static_cast<DWORD>((plain.size() + 1) * sizeof(wchar_t)));
  RegSetValueExW(key, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                 static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t)));
  const DWORD number = 7;
  RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);

  EXPECT_EQ(host.ReadRegistryText("SOFTWARE\\QuarvelTest\\", "d"), "浏览器 \"%1\""_gbk);
  const Text expanded = host.ReadRegistryText("SOFTWARE\\QuarvelTest\\Expand", "d");
  EXPECT_EQ(expanded.find('%'), Text::npos) << expanded;
  EXPECT_TRUE(expanded.ends_with("\\x.exe")) << expanded;
  EXPECT_EQ(host.ReadRegistryText("SOFTWARE\\QuarvelTest\\Number", "d"), "d");
  EXPECT_EQ(host.ReadRegistryText("SOFTWARE\\QuarvelTest\\Missing", "d"), "d");
  EXPECT_EQ(host.ReadRegistryText("SOFTWARE\\NoSuchKeyOfQuarvel\\", ""), "");
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuarvelTest");
}

TEST_F(Win32HostTest, AnUnquotedProgramPathWithBlanksIsFoundByTheSystemsRule) {
  // A copy of a console program of the system in a folder with a blank; it is told to write
  // a file, so that its start can be seen.
  std::filesystem::create_directories(folder_ / "my tools");
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::filesystem::copy_file(std::filesystem::path(system) / "cmd.exe", folder_ / "my tools" / "cmd.exe");
  const Text marker = dir + "\\started.txt";
  EXPECT_TRUE(
      host.RunProgram(dir + "\\my tools\\cmd.exe /c echo yes> \"" + marker + "\"", true, ShowMode::Hidden));
  EXPECT_TRUE(host.FileExists(marker));
  EXPECT_FALSE(host.RunProgram(dir + "\\no such\\program.exe x", false, ShowMode::Normal));
  EXPECT_FALSE(host.RunProgram("", false, ShowMode::Normal));
}

TEST_F(Win32HostTest, ShortcutsRecordTheirTargetAndAutorunComesAndGoes) {
  const Text target = dir + "\\程序.exe"_gbk;
  ASSERT_TRUE(host.WriteFileBytes(target, "MZ"));
  ASSERT_TRUE(host.CreateShortcut(dir + "\\快捷方式"_gbk, target, "Quarvel"));
  EXPECT_TRUE(host.FileExists(dir + "\\快捷方式.lnk"_gbk));  // ".lnk" added to a name without a dot
  EXPECT_EQ(host.ShortcutTarget(dir + "\\快捷方式.lnk"_gbk), target);
  EXPECT_EQ(host.ShortcutTarget(dir + "\\missing.lnk"), "");

  const Text startup = host.SpecialFolder(SpecialFolderKind::Startup);
  ASSERT_FALSE(startup.empty());
  EXPECT_EQ(startup.back(), '\\');
  EXPECT_FALSE(host.SetAutorun("QuarvelTest", dir + "\\missing.exe"));
  EXPECT_FALSE(host.FileExists(startup + "QuarvelTest.lnk"));
  ASSERT_TRUE(host.SetAutorun("QuarvelTest", target));
  EXPECT_EQ(host.ShortcutTarget(startup + "QuarvelTest.lnk"), target);

  // The machine-wide Run value goes too, from the registry's own view and from the 32-bit one
  // where a 32-bit installer wrote it; any removal is a success.
  const auto runKey = [](REGSAM view) {
    HKEY run = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                              nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    return run;
  };
  const std::wstring value = ToWide(target);
  for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY run = runKey(view);
    RegSetValueExW(run, L"QuarvelTest", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(run);
  }
  EXPECT_TRUE(host.CancelAutorun("QuarvelTest"));
  EXPECT_FALSE(host.FileExists(startup + "QuarvelTest.lnk"));
  for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY run = runKey(view);
    EXPECT_NE(RegQueryValueExW(run, L"QuarvelTest", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << view;
    RegCloseKey(run);
  }
  EXPECT_FALSE(host.CancelAutorun("QuarvelTest"));
  // Only the 32-bit one, as a 32-bit installer leaves it.
  HKEY run32 = runKey(KEY_WOW64_32KEY);
  RegSetValueExW(run32, L"QuarvelTest", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  EXPECT_TRUE(host.CancelAutorun("QuarvelTest"));
  EXPECT_NE(RegQueryValueExW(run32, L"QuarvelTest", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(run32);
}

// Settings stay beside the program where this user may write there, and nothing else is asked
// for; elsewhere they live in the user's own folder, made when missing, which keeps what it
// has. (The byte copies from a read-only program folder are tried on the e2e desktop, which can
// make such a folder.)
TEST_F(Win32HostTest, SettingsLiveInTheUsersFolderWhereTheProgramsFolderCannotBeWritten) {
  const std::wstring program = folder_.wstring() + L"\\程序", user = folder_.wstring() + L"\\用户\\Quarvel";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(folder_.wstring() + L"\\用户");
  ASSERT_TRUE(host.WriteFileBytes(FromWide(program) + "\\config.ini", "[system]\r\n"));
  int asked = 0;
  const auto userFolder = [&] {
    ++asked;
    return user;
  };
  EXPECT_EQ(ChooseRunDirectory(program, userFolder), FromWide(program));
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(std::filesystem::exists(user));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program), {}), 1);  // no trial file left

  // A folder that cannot be written to: here a path that a file stands in.
  const std::wstring blocked = program + L"\\config.ini";
  EXPECT_EQ(ChooseRunDirectory(blocked, userFolder), FromWide(user));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::filesystem::is_directory(user));
  ASSERT_TRUE(host.WriteFileBytes(FromWide(user) + "\\config.ini", "[system]\r\nTrans=40\r\n"));
  EXPECT_EQ(ChooseRunDirectory(blocked, userFolder), FromWide(user));
  EXPECT_EQ(host.ReadFileBytes(FromWide(user) + "\\config.ini"), "[system]\r\nTrans=40\r\n");
  // No user folder to be had: the program's own, as before.
  EXPECT_EQ(ChooseRunDirectory(blocked, [] { return std::wstring(); }), FromWide(blocked));
}

TEST_F(Win32HostTest, TheClipboardHoldsChineseTextAndIsReadAgainOnlyAfterItChanged) {
  host.SetClipboardText("剪贴板 text"_gbk);
  EXPECT_EQ(host.GetClipboardText(), "剪贴板 text"_gbk);
  host.SetClipboardText("");
  EXPECT_EQ(host.GetClipboardText(), "");
}

// The open-file dialog, whose library is loaded the first time it is needed: a file picked
// in it (a Chinese name) comes back as its GBK path; a cancelled dialog gives nothing.
TEST_F(Win32HostTest, TheOpenFileDialogGivesThePickedFileAndNothingWhenCancelled) {
  const std::wstring file = folder_.wstring() + L"\\附件.txt";
  std::ofstream(std::filesystem::path(file)) << "x";
  // Wine draws windows only on an X display: the e2e test runs this one on its desktop.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) GTEST_SKIP() << "no display to show the dialog on";
  DestroyWindow(probe);
  Form form({.id = WindowId::Feedback, .name = "Form", .caption = "窗口"_gbk, .rect = {100, 100, 320, 200}});
  Control dialog(form, {.kind = ControlKind::FileDialog, .name = "dialog"});
  host.AttachWindow(form);

  // Plays the user: waits for the dialog, then types the name and presses OK, or cancels.
  const DWORD thread = GetCurrentThreadId();
  auto answer = [thread](std::wstring name) {
    return std::thread([thread, name] {
      for (int i = 0; i < 200; ++i) {
        HWND box = nullptr;
        EnumThreadWindows(
            thread,
            [](HWND w, LPARAM out) {
              wchar_t cls[16];
              if (GetClassNameW(w, cls, 16) && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box) {
          if (name.empty()) {
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
          } else {
            SetDlgItemTextW(box, 0x47C, name.c_str());  // the file name box
            PostMessageW(box, WM_COMMAND, IDOK, 0);
          }
          return;
        }
        Sleep(50);
      }
    });
  };
  std::thread user = answer(file);
  EXPECT_EQ(host.OpenFileDialog(dialog), FromNativePath(folder_.string()) + "\\附件.txt"_gbk);
  user.join();
  user = answer(L"");
  EXPECT_EQ(host.OpenFileDialog(dialog), std::nullopt);
  user.join();
  host.DetachWindow(form);
}

}  // namespace
}  // namespace quarvel::win32
