#pragma once
// MiniWebWindow: a small borderless pop-up at the lower right of the screen that shows one
// little page put together from a second page of the maker's blog. The shop box's "特别推荐"
// opens it; every creation fetches and writes the page anew.
#include "core/program.h"

namespace quarvel {

class MiniWebWindow : public ProgramWindow {
 public:
  explicit MiniWebWindow(Program& program);
  void OnCreate() override;

  Control 外形框_最外{*this, CS{.kind = K::ShapeBox,
                                .name = "外形框_最外",
                                .rect = {0, 0, 298, 112},
                                .backColour = colour::kDarkOrange}};
  Control 标签1{*this, CS{.kind = K::Label,
                          .name = "标签1",
                          .parent = &外形框_最外,
                          .rect = {0, 0, 287, 9},
                          .backColour = colour::kDarkOrange,
                          .cursor = C::Move}};
  Control 标签_1{*this, CS{.kind = K::Label,
                           .name = "标签_1",
                           .parent = &外形框_最外,
                           .rect = {287, 0, 11, 9},
                           .text = "×"_gbk,
                           .textColour = colour::kWhite,
                           .backColour = colour::kDarkOrange,
                           .cursor = C::Hand,
                           .align = TextAlign::Center,
                           .fontPixels = 9}};
  Control 外形框_里层{*this, CS{.kind = K::ShapeBox,
                                .name = "外形框_里层",
                                .parent = &外形框_最外,
                                .rect = {1, 10, 296, 101},
                                .backColour = colour::kWhite}};
  Control 超文本浏览框_1{
      *this,
      CS{.kind = K::HtmlView, .name = "超文本浏览框_1", .parent = &外形框_里层, .rect = {0, 0, 20, 20}}};
};

// The folder for the pop-up's files: "ad" beside the program (made when missing), or the
// program's own folder when it cannot be made. Ends in a backslash.
Text ChooseMiniWebFolder(HostServices& host);

}  // namespace quarvel
