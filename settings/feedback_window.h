#pragma once
// FeedbackWindow: a message to the maker, an optional attachment and the user's address, sent
// as one mail through the program's own sender account. Borderless, with a title bar and frame
// of its own that the window lays out itself.
#include "core/program.h"

namespace quarvel {

// The account the feedback mail is sent from. The build gives it (resources/addresses.cmake);
// a build without one has an empty server.
struct MailAccount {
  Text server;
  int port = 25;
  Text login, password, sender;
};
MailAccount BuiltInMailAccount();

class FeedbackWindow : public ProgramWindow {
 public:
  explicit FeedbackWindow(Program& program);
  void OnCreate() override;

  // Title bar and frame.
  Control 窗口假上{*this, CS{.kind = K::Label,
                             .name = "窗口假上",
                             .rect = {8, 0, 184, 24},
                             .backColour = colour::kGreen,
                             .cursor = C::Move}};
  Control 窗口假下{
      *this,
      CS{.kind = K::Label, .name = "窗口假下", .rect = {104, 464, 128, 24}, .backColour = colour::kGreen}};
  Control 窗口假右{
      *this,
      CS{.kind = K::Label, .name = "窗口假右", .rect = {168, 432, 128, 24}, .backColour = colour::kGreen}};
  Control 窗口假左{
      *this,
      CS{.kind = K::Label, .name = "窗口假左", .rect = {24, 440, 128, 24}, .backColour = colour::kGreen}};
  Control 图形按钮1{*this, CS{.kind = K::PictureButton,
                              .name = "图形按钮1",
                              .rect = {304, 16, 20, 17},
                              .backColour = colour::kGreen,
                              .cursor = C::Hand,
                              .picture = Picture::Close}};

  Control 标签5{*this, CS{.kind = K::Label,
                          .name = "标签5",
                          .rect = {18, 35, 225, 20},
                          .text = "请写下您想告诉作者的话，谢谢！"_gbk}};
  Control 正文编辑框{*this, CS{.kind = K::MultiLineEdit,
                               .name = "正文编辑框",
                               .rect = {18, 63, 284, 144},
                               .backColour = colour::kWhite}};
  Control 标签1{*this,
                CS{.kind = K::Label, .name = "标签1", .rect = {16, 217, 54, 20}, .text = "另加附件："_gbk}};
  Control 附件编辑框{
      *this,
      CS{.kind = K::EditBox, .name = "附件编辑框", .rect = {74, 217, 186, 20}, .backColour = colour::kWhite}};
  Control 标签2{*this, CS{.kind = K::Label,
                          .name = "标签2",
                          .rect = {260, 217, 16, 20},
                          .text = "×"_gbk,
                          .textColour = colour::kBlue,
                          .cursor = C::Hand,
                          .align = TextAlign::Center}};
  Control 标签6{*this, CS{.kind = K::Label,
                          .name = "标签6",
                          .rect = {276, 217, 8, 20},
                          .text = "|",
                          .textColour = colour::kGrey,
                          .align = TextAlign::Center}};
  Control 标签3{*this, CS{.kind = K::Label,
                          .name = "标签3",
                          .rect = {284, 217, 16, 20},
                          .text = "…"_gbk,
                          .textColour = colour::kBlue,
                          .cursor = C::Hand,
                          .align = TextAlign::Center}};
  Control 标签4{*this,
                CS{.kind = K::Label, .name = "标签4", .rect = {16, 247, 54, 20}, .text = "您的邮箱："_gbk}};
  Control 邮箱编辑框{*this, CS{.kind = K::EditBox,
                               .name = "邮箱编辑框",
                               .rect = {74, 247, 226, 20},
                               .text = "@",
                               .backColour = colour::kWhite}};
  Control 提交{*this, CS{.kind = K::Button, .name = "提交", .rect = {120, 277, 80, 24}, .text = "提交"_gbk}};
  // Never shown: it lies below the window's bottom and keeps its unticked state.
  Control 选择框1{*this, CS{.kind = K::CheckBox,
                            .name = "选择框1",
                            .rect = {74, 405, 231, 20},
                            .text = "请作者第1时间将最新版程序发至此邮箱"_gbk,
                            .visible = false}};
  Control 通用对话框1{*this, CS{.kind = K::FileDialog, .name = "通用对话框1"}};

  MailAccount account = BuiltInMailAccount();
};

// "用户反馈": sets the mail's recipient, the window's title and the subject, and opens the window.
void OpenFeedback(Program& program);
// The mail body from the window's boxes and the new-version line.
Text FeedbackBody(const FeedbackWindow& w, const Text& newVersionLine);
// The click handler of "提交": checks the boxes, then mails the message through the sender
// account, with every outcome told in a message box.
void SubmitFeedback(FeedbackWindow& w);

}  // namespace quarvel
