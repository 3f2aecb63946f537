// FeedbackWindow: its layout, the checks of "提交", the mail body and every outcome of sending.
#include <filesystem>
#include <fstream>

#include "resources/addresses.h"
#include "settings/feedback_window.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

// Every message box title, the window caption and the mail subject are compared against this text.
const Text kTitle = "用户反馈 - Quarvel v2.16"_gbk;

class FeedbackTest : public ProgramTest {
 protected:
  // The main window is reused if it is already loaded, so Open can be called again in the same
  // test after the form closes. The menu answer is queued before the more-button click, and the
  // form's account is replaced so that the host's recorded SMTP calls are fixed strings.
  FeedbackWindow& Open() {
    MainWindow& w = program.IsWindowLoaded(WindowId::Main) ? program.mainWindow() : Start();
    host.menuChoices.push_back({"用户反馈"_gbk});
    w.窗口更多按钮.RaiseClick();
    Form* form = program.Window(WindowId::Feedback);
    EXPECT_NE(form, nullptr);
    auto& f = static_cast<FeedbackWindow&>(*form);
    f.account = {"smtp.example", 25, "sender", "Secret16Letters0", "sender@smtp.example"};
    return f;
  }
  void Fill(FeedbackWindow& f, const Text& message, const Text& attachment, const Text& replyTo) {
    f.正文编辑框.SyncText(message);
    f.附件编辑框.SyncText(attachment);
    f.邮箱编辑框.SyncText(replyTo);
  }
  // Every message box must carry kTitle and be of Ok kind; only the texts are returned, in order,
  // for the tests to compare.
  std::vector<Text> Messages() {
    std::vector<Text> texts;
    for (const TestHost::Message& m : host.messages) {
      EXPECT_EQ(m.title, kTitle);
      EXPECT_EQ(m.kind, MessageKind::Ok);
      texts.push_back(m.text);
    }
    return texts;
  }
  // This is the connect call the host records for the account set in Open; changing that account
  // means changing this string too.
  const Text kConnect = "connect smtp.example 25 sender Secret16Letters0 30000";
};

TEST_F(FeedbackTest, OpensCentredWithItsOwnFrameAndTitle) {
  host.screenHeight = 1000;
  FeedbackWindow& f = Open();
  // The form has no frame of its own: four labels draw it, a 24-high bar at the top and 2-pixel
  // strips at the other edges, e.g. the right strip at x = 321 - 2 = 319.
  EXPECT_FALSE(f.framed());
  // With screenHeight 1000 and a height of 311, the top is (1000 - 311) / 2 = 344.
  EXPECT_EQ(f.rect(), (Rect{0, (1000 - 311) / 2, 321, 311}));
  EXPECT_EQ(f.caption(), kTitle);
  EXPECT_EQ(f.窗口假上.text(), " " + kTitle);
  EXPECT_EQ(f.窗口假上.rect(), (Rect{0, 0, 321, 24}));
  EXPECT_EQ(f.窗口假下.rect(), (Rect{0, 309, 321, 2}));
  EXPECT_EQ(f.窗口假左.rect(), (Rect{0, 0, 2, 311}));
  EXPECT_EQ(f.窗口假右.rect(), (Rect{319, 0, 2, 311}));
  EXPECT_EQ(f.图形按钮1.rect(), (Rect{299, 4, 20, 17}));
  EXPECT_EQ(host.focused, &f.正文编辑框);
  EXPECT_EQ(f.邮箱编辑框.text(), "@");
  EXPECT_FALSE(f.选择框1.visible());
  EXPECT_EQ(program.feedbackRecipient, address::kFeedbackRecipient);
  EXPECT_EQ(program.feedbackSubject, kTitle);

  f.窗口假上.RaiseLeftPress();
  // Pressing the fake title bar starts one window drag through the host.
  EXPECT_EQ(host.windowDrags, 1);

  // "…" takes the chosen file; a cancelled dialog changes nothing; "×" clears.
  host.fileDialogAnswers = {Text("C:\\a b\\文件.txt"_gbk), std::nullopt};
  f.标签3.RaiseLeftPress();
  EXPECT_EQ(f.附件编辑框.text(), "C:\\a b\\文件.txt"_gbk);
  f.标签3.RaiseLeftPress();
  EXPECT_EQ(f.附件编辑框.text(), "C:\\a b\\文件.txt"_gbk);
  f.标签2.RaiseLeftPress();
  EXPECT_EQ(f.附件编辑框.text(), "");
  EXPECT_EQ(host.focused, &f.附件编辑框);

  // The close button keeps nothing: the next opening starts empty.
  f.正文编辑框.SyncText("typed");
  f.图形按钮1.RaiseClick();
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::Feedback));
  // The reopened form is a new one: the message field is empty and the mail field is back to "@".
  FeedbackWindow& again = Open();
  EXPECT_EQ(again.正文编辑框.text(), "");
  EXPECT_EQ(again.邮箱编辑框.text(), "@");
  EXPECT_TRUE(host.smtpCalls.empty());
}

TEST_F(FeedbackTest, SubmitChecksTheBoxesFirst) {
  struct Case {
    const char* message;
    const char* attachment;
    const char* replyTo;
    bool ticked;
    Text refusal;  // "" when the mail goes out
    const char* focus;
  };
  // A message is required. When every field is empty the general prompt is shown instead, and "@"
  // or an attachment counts as filled. Only when the box is ticked must the reply address have at
  // least two bytes, so "@", "" and "x" are refused while "ab" and one GBK character pass.
  const Case cases[] = {
      {"", "", "", false, "请先填写，谢谢！"_gbk, "正文编辑框"},
      {"", "", "", true, "请先填写，谢谢！"_gbk, "正文编辑框"},
      {"", "C:\\f.txt", "", false, "请填写您想告诉作者的话，谢谢！"_gbk, "正文编辑框"},
      {"", "", "@", false, "请填写您想告诉作者的话，谢谢！"_gbk, "正文编辑框"},
      {"m", "", "@", true, "请填写您的邮箱，谢谢！"_gbk, "邮箱编辑框"},
      {"m", "", "", true, "请填写您的邮箱，谢谢！"_gbk, "邮箱编辑框"},
      {"m", "", "x", true, "请填写您的邮箱，谢谢！"_gbk, "邮箱编辑框"},
      {"m", "", "ab", true, "", nullptr},
      {"m", "", "\xd6\xd0", true, "", nullptr},  // one two-byte character is two bytes
      {"m", "", "@", false, "", nullptr},
      {"m", "", "", false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + "|" + c.attachment + "|" + c.replyTo + (c.ticked ? "|ticked" : ""));
    host.messages.clear();
    host.smtpCalls.clear();
    host.focused = nullptr;
    FeedbackWindow& f = Open();
    Fill(f, c.message, c.attachment, c.replyTo);
    f.选择框1.SyncTicked(c.ticked);
    f.提交.RaiseClick();
    if (!c.refusal.empty()) {
      EXPECT_EQ(Messages(), std::vector<Text>{c.refusal});
      ASSERT_NE(host.focused, nullptr);
      EXPECT_STREQ(host.focused->name(), c.focus);
      EXPECT_TRUE(host.smtpCalls.empty());
      // A refusal sends nothing, moves focus to the field concerned and leaves 提交 enabled.
      EXPECT_TRUE(f.提交.enabled());
    } else {
      // Past the checks: the connection is tried (and fails here).
      EXPECT_EQ(host.smtpCalls, std::vector<Text>{kConnect});
      EXPECT_EQ(Messages(), std::vector<Text>{"网络通信不畅，请重试！"_gbk});
    }
    // Each case closes the form and runs the posted close, so the next Open builds a fresh form.
    f.图形按钮1.RaiseClick();
    host.RunPosted();
  }
}

// FeedbackBody is called directly with the closing phrase, so the body can be checked without
// sending. An empty attachment still keeps its part and separator.
TEST_F(FeedbackTest, TheBodyHasItsSevenPartsInOrder) {
  FeedbackWindow& f = Open();
  Fill(f, "test", "", "abc");
  EXPECT_EQ(
      FeedbackBody(f, "不需要作者发送新版至邮箱"_gbk),
      "test\r\n------\r\n\xb8\xbd\xbc\xfe\xa3\xba\r\n------\r\n\xd3\xca\xcf\xe4\xa3\xba"
      "abc\xa3\xac\xb2\xbb\xd0\xe8\xd2\xaa\xd7\xf7\xd5\xdf\xb7\xa2\xcb\xcd\xd0\xc2\xb0\xe6\xd6\xc1\xd3\xca"
      "\xcf\xe4");
}

TEST_F(FeedbackTest, ASentMailCarriesEverythingAndClosesTheWindow) {
  // The attachment is a real file in the run folder, named by the Windows-style path the form
  // would hold.
  std::ofstream(host.NativePath("report.txt"), std::ios::binary) << "bytes";
  const Text attachment = host.RunDirectory() + "\\report.txt";
  FeedbackWindow& f = Open();
  Fill(f, "第一行\r\n第二行"_gbk, attachment, "me@example.org");
  f.选择框1.SyncTicked(true);
  host.smtpConnects = true;
  f.提交.RaiseClick();
  EXPECT_EQ(host.smtpCalls,
            (std::vector<Text>{kConnect, "clear", "attach " + attachment, "send", "disconnect"}));
  ASSERT_EQ(host.mails.size(), 1u);
  const TestHost::Mail& mail = host.mails[0];
  EXPECT_EQ(mail.subject, kTitle);
  EXPECT_EQ(mail.recipient, address::kFeedbackRecipient);
  EXPECT_EQ(mail.sender, "sender@smtp.example");
  EXPECT_EQ(mail.attachments, std::vector<Text>{attachment});
  // Because the box is ticked, the body ends with the reply address followed by the request for
  // the new version.
  EXPECT_EQ(mail.body, "第一行\r\n第二行\r\n------\r\n附件："_gbk + attachment +
                           "\r\n------\r\n邮箱：me@example.org，请作者发送新版至邮箱"_gbk);
  EXPECT_EQ(Messages(), std::vector<Text>{"提交成功，谢谢您！"_gbk});
  // The success message comes first; the form closes only when posted work runs.
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::Feedback));
}

TEST_F(FeedbackTest, FailuresKeepTheWindowAndEnableSubmitAgain) {
  struct Case {
    const char* name;
    bool account;
    bool connects;
    const char* attachment;  // relative to the run folder; "" for none
    Text sendResult;
    std::vector<std::string> calls;  // "@" is the attachment's full path
    Text message;
  };
  const Text refused =
      "　　提交失败，请重试！您也可以直接发送邮件至作者邮箱："_gbk + address::kContactAddress + "。"_gbk;
  // Without an account nothing is tried and no call is recorded, yet the message is the same as
  // for an unreachable server. An attachment that fails stops before send but still disconnects,
  // and a non-empty send result gives the longer message with the contact address.
  const Case cases[] = {
      {"no account in this build", false, true, "", "", {}, "网络通信不畅，请重试！"_gbk},
      {"server unreachable", true, false, "", "", {"connect"}, "网络通信不畅，请重试！"_gbk},
      {"attachment missing",
       true,
       true,
       "missing.txt",
       "",
       {"connect", "clear", "attach @", "disconnect"},
       "添加附件失败，请重试！"_gbk},
      {"attachment is a folder",
       true,
       true,
       "folder",
       "",
       {"connect", "clear", "attach @", "disconnect"},
       "添加附件失败，请重试！"_gbk},
      {"send refused",
       true,
       true,
       "",
       "550 no such user",
       {"connect", "clear", "send", "disconnect"},
       refused},
  };
  // A folder named like an attachment makes attach fail just as a missing file does.
  std::filesystem::create_directories(host.NativePath("folder"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    host.smtpCalls.clear();
    FeedbackWindow& f = Open();
    if (!c.account) f.account = {};
    host.smtpConnects = c.connects;
    host.smtpSendResult = c.sendResult;
    // An empty attachment string gives no attachment path, so only "@" replaces the placeholder in
    // the expected calls.
    const Text attachment = *c.attachment ? host.RunDirectory() + "\\" + c.attachment : Text();
    Fill(f, "hello", attachment, "@");
    // Twice: each press starts again with a new connection.
    for (int press = 0; press < 2; ++press) {
      f.提交.RaiseClick();
      host.RunPosted();
      ASSERT_TRUE(program.IsWindowLoaded(WindowId::Feedback));
      EXPECT_TRUE(f.提交.enabled());
      EXPECT_TRUE(f.visible());
      EXPECT_EQ(f.正文编辑框.text(), "hello");
    }
    std::vector<Text> expected;
    // Both presses make the same calls, so nothing from the first attempt carries over to the
    // second.
    for (int press = 0; press < 2; ++press)
      for (std::string call : c.calls) {
        if (call == "connect") call = kConnect;
        if (call == "attach @") call = "attach " + attachment;
        expected.push_back(call);
      }
    EXPECT_EQ(host.smtpCalls, expected);
    // Each failed press shows its message once.
    EXPECT_EQ(Messages(), (std::vector<Text>{c.message, c.message}));
    EXPECT_TRUE(host.mails.empty());
    f.图形按钮1.RaiseClick();
    host.RunPosted();
  }
}

}  // namespace
}  // namespace quarvel::testing
