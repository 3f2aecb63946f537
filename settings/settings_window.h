#pragma once
// SettingsWindow: starting with the desktop session, opening pages with Internet Explorer, and
// the maker's links. Both settings are stored and applied when the window closes, however it
// is closed. Also the "检查更新" items, which open the maker's blog.
#include "core/maker.h"
#include "core/program.h"

namespace quarvel {

class SettingsWindow : public ProgramWindow {
 public:
  explicit SettingsWindow(Program& program);
  void OnCreate() override;
  void OnDestroy() override;

  Control 选择框_开机自启{
      *this,
      CS{.kind = K::CheckBox, .name = "选择框_开机自启", .rect = {8, 8, 68, 20}, .text = "开机自启"_gbk}};
  Control 选择框_使用IE打开{*this, CS{.kind = K::CheckBox,
                                      .name = "选择框_使用IE打开",
                                      .rect = {93, 8, 136, 20},
                                      .text = "使用IE打开网址"_gbk}};
  // The global key: a press of a new combination in the box takes it at once.
  Control 标签_快捷键{
      *this, CS{.kind = K::Label, .name = "标签_快捷键", .rect = {8, 38, 52, 20}, .text = "快捷键："_gbk}};
  Control 快捷键框{*this, CS{.kind = K::KeyBox,
                             .name = "快捷键框",
                             .rect = {62, 38, 140, 20},
                             .textColour = colour::kEditText,
                             .backColour = colour::kWhite}};
  Control 标签_快捷键说明{*this, CS{.kind = K::Label,
                                    .name = "标签_快捷键说明",
                                    .rect = {208, 38, 146, 20},
                                    .text = "按新组合键更改，退格键关闭"_gbk,
                                    .textColour = colour::kGrey,
                                    .fontPixels = 11}};
  Control 标签2{*this, CS{.kind = K::Label,
                          .name = "标签2",
                          .rect = {8, 68, 338, 20},
                          .text = "推荐下载“Kestrune”配合本程序一起使用，更加方便！点此查看"_gbk,
                          .textColour = colour::kBlue,
                          .cursor = C::Hand,
                          .fontPixels = 11}};
  Control 标签1{*this, CS{.kind = K::Label,
                          .name = "标签1",
                          .rect = {8, 98, 344, 20},
                          .text = "OEM及搜索推广（检索词预设）敬请垂询"_gbk + address::kContactAddress,
                          .textColour = colour::kBlue,
                          .cursor = C::Hand,
                          .fontPixels = 11}};
  Control 按钮1{
      *this, CS{.kind = K::Button, .name = "按钮1", .rect = {132, 130, 88, 24}, .text = "复制作者邮箱"_gbk}};
};

// What the key box shows for a key: its written form, or "无".
Text KeyBoxText(const std::optional<Hotkey>& key);
// A combination pressed in the key box: a valid one is taken, Backspace or Delete alone turns
// the key off, anything else leaves the stored key as it is.
void KeyBoxPressed(SettingsWindow& s, const Text& combination);

// The running program file, which autostart and the desktop shortcut start.
Text ProgramPath(HostServices& host);
// Registers the program to start with the desktop session, or removes that registration. When
// the registration cannot be made, offers a desktop shortcut instead.
void ApplyAutostart(Program& program, bool enabled);
void CreateDesktopShortcut(Program& program);
void ShowShortcutAdvice(Program& program);
// The maker's Kestrune recommendation: its help text, and the download page on "是".
void RecommendKestrune(Program& program);
const Text& KestruneHelpText();
// "检查更新": the blog home page, in the browser UseIE chooses, or always in the default one.
void CheckForUpdates(Program& program, bool defaultBrowserOnly = false);

}  // namespace quarvel
