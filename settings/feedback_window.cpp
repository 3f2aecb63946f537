/*
 * Builds the borderless feedback window and mails what the user typed. OpenFeedback puts the
 * recipient, title and subject on the Program, then loads the window. The constructor wires the
 * drawn title bar, the close button, the attachment labels and the submit button, and OnCreate
 * fits the frame strips around the controls. SubmitFeedback checks the boxes, builds the body with
 * FeedbackBody and sends it through the host's SMTP calls with the built-in account, reporting
 * each outcome through Tell.
 */
#include "settings/feedback_window.h"

#include "core/maker.h"

namespace quarvel {
namespace {

// Passed to SmtpConnect as its timeout in milliseconds, so 30000 is thirty seconds.
constexpr int kReplyTimeoutMs = 30000;

// Every notice of the window goes through here: an Ok box titled with the window's caption.
void Tell(FeedbackWindow& w, const Text& text) {
  w.program.host.ShowMessage(text, MessageKind::Ok, w.caption());
}

}  // namespace

// The aggregate order is server, port, login, password, sender. When the build leaves the server
// empty, SubmitFeedback reports a network failure without trying to connect.
MailAccount BuiltInMailAccount() {
  return {address::kSmtpServer, address::kSmtpPort, address::kSmtpLogin, address::kSmtpPassword,
          address::kSmtpSender};
}

FeedbackWindow::FeedbackWindow(Program& program)
    : ProgramWindow(program, WindowSpec{.id = WindowId::Feedback,
                                        .name = "FeedbackWindow",
                                        .rect = {0, 0, 321, 539},
                                        .framed = false,
                                        .backColour = colour::kLightGrey}) {
  HostServices& host = program.host;
  // The window has no frame, so a press on the drawn top strip is what starts a move.
  窗口假上.onLeftPress = [this, &host] { host.BeginWindowDrag(*this); };
  图形按钮1.onClick = [&program] { program.DestroyWindow(WindowId::Feedback); };
  // The close request reuses the button's handler, so both paths end in DestroyWindow.
  onCloseRequest = 图形按钮1.onClick;
  标签2.onLeftPress = [this, &host] {
    附件编辑框.SetText("");
    host.SetFocus(附件编辑框);
  };
  标签3.onLeftPress = [this, &host] {
    // A cancelled dialog gives no value and leaves the box as it was.
    if (const std::optional<Text> chosen = host.OpenFileDialog(通用对话框1)) 附件编辑框.SetText(*chosen);
  };
  提交.onClick = [this] { SubmitFeedback(*this); };
}

void FeedbackWindow::OnCreate() {
  HostServices& host = program.host;
  // The window ends 10 pixels below the submit button: with its spec rect, 24 + 277 + 10 = 311.
  const int h = 提交.height() + 提交.top() + 10;
  const int w = width();
  // Only the top and the height change, so the window is centred vertically and its left edge
  // stays put.
  Move({}, (host.ScreenHeight() - h) / 2, {}, h);
  // The four strips are laid out for the new height: a 24-pixel top bar and 2-pixel edges, with
  // the bottom edge at h - 2.
  窗口假上.Move(0, 0, w, 24);
  窗口假下.Move(0, h - 2, w, 2);
  窗口假左.Move(0, 0, 2, h);
  窗口假右.Move(w - 2, 0, 2, h);
  // Right-aligned in the title bar with 2 pixels to spare: 321 - 20 - 2 = 299 for the spec widths.
  图形按钮1.Move(w - 图形按钮1.width() - 2, 4);
  窗口假上.SetText(" " + program.feedbackTitle);
  SetCaption(program.feedbackTitle);
  host.SetFocus(正文编辑框);
}

void OpenFeedback(Program& program) {
  // These are set before LoadWindow because OnCreate reads feedbackTitle and SubmitFeedback reads
  // the recipient and subject.
  program.feedbackRecipient = address::kFeedbackRecipient;
  program.feedbackTitle = "用户反馈 - "_gbk + "Quarvel" + " " + "v2.16";
  program.feedbackSubject = program.feedbackTitle;
  program.LoadWindow(WindowId::Feedback);
}

Text FeedbackBody(const FeedbackWindow& w, const Text& newVersionLine) {
  // The sections are split by CRLF and a dashed line: the message, the attachment path, then the
  // reply address followed by the new-version line.
  return w.正文编辑框.text() + "\r\n------\r\n附件："_gbk + w.附件编辑框.text() + "\r\n------\r\n邮箱："_gbk +
         w.邮箱编辑框.text() + "，"_gbk + newVersionLine;
}

void SubmitFeedback(FeedbackWindow& w) {
  Program& program = w.program;
  HostServices& host = program.host;
  const Text& message = w.正文编辑框.text();
  const Text& attachment = w.附件编辑框.text();
  const Text& replyTo = w.邮箱编辑框.text();
  if (message.empty() && attachment.empty() && replyTo.empty()) {
    Tell(w, "请先填写，谢谢！"_gbk);
    host.SetFocus(w.正文编辑框);
    return;
  }
  if (message.empty()) {
    Tell(w, "请填写您想告诉作者的话，谢谢！"_gbk);
    host.SetFocus(w.正文编辑框);
    return;
  }
  Text newVersionLine = "不需要作者发送新版至邮箱"_gbk;
  if (w.选择框1.ticked()) {
    // The reply box starts as "@", and a length of 1 counts as empty here.
    if (TextLength(replyTo) <= 1) {
      Tell(w, "请填写您的邮箱，谢谢！"_gbk);
      host.SetFocus(w.邮箱编辑框);
      return;
    }
    newVersionLine = "请作者发送新版至邮箱"_gbk;
  }
  // Disabled for the whole send, so a second click cannot start another mail. Every failure path
  // below enables it again.
  w.提交.SetEnabled(false);
  // Let the disabled button show before the mail blocks the window; the user may close the
  // window in that moment, and then nothing is sent.
  host.ProcessEvents();
  // Comparing with the live window is what detects that close. After a failed comparison, w is not
  // touched.
  if (program.Window(WindowId::Feedback) != &w) return;

  // Built only after the events have run, so it holds what the boxes contain at the moment of
  // sending.
  const Text body = FeedbackBody(w, newVersionLine);
  const Text attached = w.附件编辑框.text();
  // A build without a sender account cannot reach any server.
  const MailAccount& account = w.account;
  if (account.server.empty() ||
      !host.SmtpConnect(account.server, account.port, account.login, account.password, kReplyTimeoutMs)) {
    Tell(w, "网络通信不畅，请重试！"_gbk);
    w.提交.SetEnabled(true);
    return;
  }
  host.SmtpClearAttachments();
  // A failed attachment still closes the open connection before the notice.
  if (!attached.empty() && !host.SmtpAddAttachment(attached)) {
    host.SmtpDisconnect();
    Tell(w, "添加附件失败，请重试！"_gbk);
    w.提交.SetEnabled(true);
    return;
  }
  const Text result = host.SmtpSend(program.feedbackSubject, body, program.feedbackRecipient, account.sender);
  host.SmtpDisconnect();
  // An empty result from SmtpSend means success; any text at all is treated as a failure.
  if (result.empty()) {
    // Hidden first so the thank-you box stands alone, then the window is destroyed.
    w.SetVisible(false);
    Tell(w, "提交成功，谢谢您！"_gbk);
    program.DestroyWindow(WindowId::Feedback);
    return;
  }
  Tell(w, "　　提交失败，请重试！您也可以直接发送邮件至作者邮箱："_gbk + kMakerContactAddress + "。"_gbk);
  w.提交.SetEnabled(true);
}

}  // namespace quarvel
