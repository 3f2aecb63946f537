#pragma once
// ShopBoxWindow, the Pelloret box: a small borderless window that stays on top and shows the
// shopping affiliate network's search box in an HTML view (tb_temp.htm beside the program). It
// has its own tray icon and menus, and keeps its transparency and position preset in
// PelloretBox.ini.
#include "core/program.h"

namespace quarvel {

class ShopBoxWindow : public ProgramWindow {
 public:
  explicit ShopBoxWindow(Program& program);
  void OnCreate() override;
  void OnDestroy() override;

  Control 标签_拖动柄{*this, CS{.kind = K::Label,
                                .name = "标签_拖动柄",
                                .rect = {0, 0, 206, 16},
                                .text = " TaoBao",
                                .textColour = colour::kLightGrey,
                                .backColour = colour::kDarkOrange,
                                .cursor = C::Move,
                                .fontPixels = 9}};
  Control 标签_更多按钮{*this, CS{.kind = K::Label,
                                  .name = "标签_更多按钮",
                                  .rect = {206, 0, 14, 16},
                                  .text = "≡"_gbk,
                                  .textColour = colour::kWhite,
                                  .backColour = colour::kDarkOrange,
                                  .cursor = C::Hand,
                                  .align = TextAlign::Center}};
  Control 标签_关闭按钮{*this, CS{.kind = K::Label,
                                  .name = "标签_关闭按钮",
                                  .rect = {220, 0, 14, 16},
                                  .text = "×"_gbk,
                                  .textColour = colour::kWhite,
                                  .backColour = colour::kDarkOrange,
                                  .cursor = C::Hand,
                                  .align = TextAlign::Center}};
  // The frame clips the view: its edges, borders and scroll bars stay outside.
  Control 外形框{*this, CS{.kind = K::ShapeBox, .name = "外形框", .rect = {2, 13, 230, 47}}};
  Control 超文本浏览框{
      *this, CS{.kind = K::HtmlView, .name = "超文本浏览框", .parent = &外形框, .rect = {-12, -14, 300, 79}}};

  Timer 时钟_总在最前{*this, "时钟_总在最前"};

  Menu 托盘菜单{"托盘菜单"};
  Menu 主窗口更多菜单{"主窗口更多菜单"};
};

// The shop channel that every "淘宝淘实惠" item opens.
Text ShopChannelLink();

// Loads the box (creating it when it does not exist) and brings it to the front.
void OpenShopBox(Program& program);
void ShowShopBox(ShopBoxWindow& w);
// percent 0 is opaque; the opacity is (100 - percent) * 255 / 100.
void SetShopBoxTransparency(ShopBoxWindow& w, int percent);
// Moves the box to the preset of that word ("右下", "居中", "中下"); another word does nothing.
void PlaceShopBox(ShopBoxWindow& w, const Text& word);
void WriteShopBoxSettings(ShopBoxWindow& w);
// Removes the box's tray icon and writes its settings; the caller destroys it.
void SaveShopBox(ShopBoxWindow& w);
void ShopBoxTopTick(ShopBoxWindow& w);
void ShopBoxMorePressed(ShopBoxWindow& w);

}  // namespace quarvel
