"""FeedbackWindow on a real desktop, mailing to a real aiosmtpd server on loopback at the address
the test build was given: the mail arrives whole, over TLS when the server offers STARTTLS, and
every failure is told with "提交" usable again."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from desktop import DesktopTest

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qt", "peers", "smtp_peer.py")
MORE = (373, 12)
FEEDBACK = "^用户反馈 - Quarvel v2.16$"
TITLE = "用户反馈 - Quarvel v2.16"
MESSAGE_BOX = (160, 130)
ATTACHMENT_BOX = (160, 227)
CHOOSE = (292, 227)
CLEAR_ATTACHMENT = (268, 227)
ADDRESS_BOX = (180, 257)
SUBMIT = (160, 289)
TITLE_BAR = (100, 12)
CLOSE = (309, 12)
ENV = os.environ
REFUSED = "　　提交失败，请重试！您也可以直接发送邮件至作者邮箱：" + ENV.get("QUARVEL_CONTACT_ADDRESS", "") + "。"


class MailServer:
    """smtp_peer.py on the port this build mails to, with the build's login."""

    def __init__(self, *options):
        self.folder = tempfile.mkdtemp(prefix="quarvel-mail-")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", PEER, "--dir", self.folder, "--port", ENV["QUARVEL_SMTP_PORT"],
             "--login", ENV["QUARVEL_SMTP_LOGIN"], "--password", ENV["QUARVEL_SMTP_PASSWORD"], *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.stop()
            raise AssertionError(f"the mail server did not start: {line!r}")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        self.process.stdout.close()

    def events(self, prefix=""):
        path = os.path.join(self.folder, "events.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.strip() for line in f if line.startswith(prefix)]

    def mail(self, number):
        with open(os.path.join(self.folder, f"mail-{number}.json")) as f:
            return json.load(f)


@unittest.skipUnless(ENV.get("QUARVEL_SMTP_SERVER") == "127.0.0.1" and ENV.get("QUARVEL_SMTP_PORT"),
                     "this build does not mail to a loopback server")
class FeedbackTest(DesktopTest):
    def open_feedback(self, q):
        q.menu(*MORE, "Up", "Return")  # "用户反馈", the last item
        self.desktop.wait_for_window(FEEDBACK)
        return self.desktop.client_area(FEEDBACK)

    def click_in(self, area, x, y):
        self.desktop.click(area[0] + x, area[1] + y)

    def type_into(self, area, box, text):
        """Replaces the box's text by typing, and reads it back; xdotool now and then loses a
        Chinese character, and then it types again."""
        d = self.desktop
        for _ in range(3):
            self.click_in(area, *box)
            d.key("ctrl+a", "BackSpace")
            d.type(text)
            d.set_clipboard("")
            d.key("ctrl+a", "ctrl+c")
            try:
                d.wait_until(lambda: d.clipboard() == text, "the typed text", timeout=3)
                return
            except AssertionError:
                continue
        self.fail(f"could not type {text!r}")

    def submit(self, q, area):
        """Presses "提交" and reads the message that answers, then closes it."""
        title, text, _ = q.message(lambda: self.click_in(area, *SUBMIT))
        self.assertEqual(title, TITLE)
        self.desktop.key("Return")
        return text

    def test_the_mail_arrives_whole_over_tls(self):
        ca = ENV.get("QUARVEL_SMTP_CA_FILE")
        if not ca:
            self.skipTest("this build names no certificate file for the mail client")
        server = MailServer("--tls-cert", ca)
        self.addCleanup(server.stop)
        attachment = os.path.join(self.desktop.root, "报告 1.bin")
        data = bytes(range(256)) * 3
        with open(attachment, "wb") as f:
            f.write(data)

        q = self.start()
        area = self.open_feedback(q)
        self.assertEqual(area, (0, (1080 - 311) // 2, 321, 311))
        self.type_into(area, MESSAGE_BOX, "测试 ok")
        # "…" opens the file dialog, which takes a typed path.
        before = q.visible_windows(tips=False)
        q.popup(lambda: self.click_in(area, *CHOOSE))
        time.sleep(0.5)
        self.desktop.type(attachment)
        self.desktop.screenshot("feedback-file-dialog")
        self.desktop.key("Return")
        self.desktop.wait_until(lambda: q.visible_windows(tips=False) == before, "the closed file dialog")
        self.type_into(area, ADDRESS_BOX, "me@example.org")
        self.desktop.screenshot("feedback-window")

        sent_after = time.time()
        self.assertEqual(self.submit(q, area), "提交成功，谢谢您！")
        self.desktop.wait_until(lambda: not self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", FEEDBACK], check=False).stdout.split(), "the closed window")

        mail = server.mail(1)
        self.assertEqual(bytes.fromhex(mail["subject_hex"]).decode("gbk"), TITLE)
        self.assertTrue(mail["subject_raw"].startswith("=?gb2312?B?"), mail["subject_raw"])
        sender, recipient = ENV["QUARVEL_SMTP_SENDER"], ENV["QUARVEL_FEEDBACK_RECIPIENT"]
        self.assertEqual(mail["mail_from"], sender)
        self.assertEqual(mail["rcpt_tos"], [recipient])
        self.assertEqual(mail["from"], f'"{sender}" <{sender}>')
        self.assertEqual(mail["to"], recipient)
        self.assertIsNone(mail["cc"])
        self.assertLess(abs(mail["date_epoch"] - sent_after), 120)
        text, attached = mail["parts"]
        self.assertEqual((text["type"], text["charset"], text["encoding"]), ("text/plain", "gb2312", "base64"))
        # The box shows the chosen file as the program writes paths, with backslashes.
        body = ("测试 ok\r\n------\r\n附件：" + attachment.replace("/", "\\") + "\r\n------\r\n邮箱：me@example.org，"
                "不需要作者发送新版至邮箱").encode("gbk")
        self.assertEqual(bytes.fromhex(text["payload_hex"]), body)
        self.assertEqual((attached["type"], attached["encoding"]), ("application/octet-stream", "base64"))
        self.assertEqual(bytes.fromhex(attached["filename_hex"]).decode("gbk"), "报告 1.bin")
        self.assertEqual(bytes.fromhex(attached["payload_hex"]), data)
        # The login went over TLS only.
        self.assertEqual(server.events("AUTH"), ["AUTH LOGIN accepted tls"])
        self.assertEqual([e.rsplit(" ", 1)[1] for e in server.events("EHLO")], ["clear", "tls"])
        self.assertNoUnexpectedStderr()

    def test_failures_are_told_and_submit_works_again(self):
        ca = ENV.get("QUARVEL_SMTP_CA_FILE")
        if not ca:
            self.skipTest("this build names no certificate file for the mail client")
        q = self.start()
        area = self.open_feedback(q)
        self.type_into(area, MESSAGE_BOX, "hello")
        # No server at the build's address.
        self.assertEqual(self.submit(q, area), "网络通信不畅，请重试！")

        # A server that offers no STARTTLS gets nothing of the account.
        if ENV.get("QUARVEL_SMTP_ALLOW_PLAIN") not in ("1", "ON"):
            plain = MailServer()
            self.addCleanup(plain.stop)
            self.assertEqual(self.submit(q, area), "网络通信不畅，请重试！")
            self.assertNotEqual(plain.events("EHLO"), [])
            self.assertEqual(plain.events("AUTH"), [])
            plain.stop()

        # The recipient is refused: the window stays, and "提交" is pressed again.
        server = MailServer("--refuse-recipient", ENV["QUARVEL_FEEDBACK_RECIPIENT"], "--tls-cert", ca)
        self.addCleanup(server.stop)
        self.assertEqual(self.submit(q, area), REFUSED)
        self.assertEqual(self.submit(q, area), REFUSED)
        self.assertEqual(len(server.events("AUTH LOGIN accepted")), 2)
        self.assertEqual(server.events("MAIL"), [])

        # An attachment that is not there: no mail.
        self.type_into(area, ATTACHMENT_BOX, os.path.join(self.desktop.root, "missing.txt"))
        self.assertEqual(self.submit(q, area), "添加附件失败，请重试！")
        self.desktop.wait_until(lambda: len(server.events("QUIT")) == 3, "the closed connection")
        self.assertEqual(len(server.events("AUTH LOGIN accepted")), 3)
        self.assertEqual(server.events("MAIL"), [])
        # Nor one that is a FIFO nobody writes to: told at once, the window never stuck.
        fifo = os.path.join(self.desktop.root, "fifo")
        os.mkfifo(fifo)
        self.type_into(area, ATTACHMENT_BOX, fifo)
        self.assertEqual(self.submit(q, area), "添加附件失败，请重试！")
        self.desktop.wait_until(lambda: len(server.events("QUIT")) == 4, "the closed connection")
        self.assertEqual(server.events("MAIL"), [])

        # The checks come before any connection.
        self.click_in(area, *CLEAR_ATTACHMENT)
        self.type_into(area, MESSAGE_BOX, "")
        self.assertEqual(self.submit(q, area), "请填写您想告诉作者的话，谢谢！")
        self.type_into(area, ADDRESS_BOX, "")
        self.assertEqual(self.submit(q, area), "请先填写，谢谢！")
        self.assertEqual(len([e for e in server.events("EHLO") if e.endswith(" tls")]), 4)

        # The title bar drags the window; its close button ends it.
        d = self.desktop
        d.move(area[0] + TITLE_BAR[0], area[1] + TITLE_BAR[1])
        d.run(["xdotool", "mousedown", "1"])
        for x, y in ((400, 500), (600, 600), (700, 650)):
            d.move(x, y)
        d.run(["xdotool", "mouseup", "1"])
        d.wait_until(lambda: d.client_area(FEEDBACK)[:2] == (700 - TITLE_BAR[0], 650 - TITLE_BAR[1]), "the dragged window")
        self.click_in(d.client_area(FEEDBACK), *CLOSE)
        d.wait_until(lambda: not d.run(["xdotool", "search", "--onlyvisible", "--name", FEEDBACK],
                                       check=False).stdout.split(), "the closed window")
        self.assertIsNone(q.process.poll())


if __name__ == "__main__":
    unittest.main()
