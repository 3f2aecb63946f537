// Whatever is dropped anywhere on a window reaches its drop object, and only it.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <functional>

#include "test_form.h"

namespace quarvel::qt_testing {
namespace {

// One event the drop object fired: which of its three callbacks ran and the GBK text it was given;
// a case's expected value is compared with both fields.
struct Received {
  std::string event;  // "text", "hypertext" or "url"
  Text text;
};

// What a drop from another program brings: the bytes of each format as they came (QMimeData's
// own setData would rewrite a link list through QUrl).
class DesktopDrop : public QMimeData {
 public:
  DesktopDrop(QByteArray uriList, QString text) : uriList_(std::move(uriList)), text_(std::move(text)) {}
  QStringList formats() const override {
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
  }
  bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

 protected:
  // Returns the stored bytes unchanged for the two listed formats and an empty QVariant for any
  // other, so the link list reaches the host exactly as written, with its comment line, CRLFs,
  // escapes and letter case.
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    if (mimeType == QLatin1String("text/uri-list")) return uriList_;
    if (mimeType == QLatin1String("text/plain")) return text_;
    return {};
  }

 private:
  QByteArray uriList_;
  QString text_;
};

// mime builds a new QMimeData on each call, because every target in a case needs its own; the
// caller owns the returned object and frees it after the drop.
struct DropCase {
  const char* name;
  std::function<QMimeData*()> mime;
  Received expected;
};

// The expected texts are GBK: a link drop reports only the first address, even when text and HTML
// come with it, and an HTML-only drop reports the markup reduced to its text.
const DropCase kDropCases[] = {
    {"plain text",
     [] {
       auto* mime = new QMimeData;
       mime->setText(QStringLiteral("谷歌 & <搜索>"));
       return mime;
     },
     {"text", "谷歌 & <搜索>"_gbk}},
    {"a piece of a web page with its text",
     [] {
       auto* mime = new QMimeData;
       mime->setHtml(QStringLiteral("<b>粗体</b> 文字"));
       mime->setText(QStringLiteral("粗体 文字"));
       return mime;
     },
     {"hypertext", "粗体 文字"_gbk}},
    {"a piece of a web page without text",
     [] {
       auto* mime = new QMimeData;
       mime->setHtml(QStringLiteral("<p>只有 <i>网页</i></p>"));
       return mime;
     },
     {"hypertext", "只有 网页"_gbk}},
    {"a link",
     [] {
       auto* mime = new QMimeData;
       mime->setUrls(
           {QUrl(QStringLiteral("http://example.com/搜索?q=1")), QUrl(QStringLiteral("http://b.example/"))});
       mime->setText(QStringLiteral("link text"));
       mime->setHtml(QStringLiteral("<a href=\"http://example.com/\">link text</a>"));
       return mime;
     },
     // Qt writes the address of a QUrl with its escapes.
     {"url", "http://example.com/%E6%90%9C%E7%B4%A2?q=1"}},
    {"a link as the drag source wrote it, escapes and letter case kept",
     []() -> QMimeData* {
       return new DesktopDrop(
           "# from a browser\r\nhttp://Example.COM/a%20b?q=%E4%B8%AD&x=%2F\r\nhttp://second.example/\r\n",
           QStringLiteral("link text"));
     },
     {"url", "http://Example.COM/a%20b?q=%E4%B8%AD&x=%2F"}},
};

// A drag that enters the widget and is dropped on it, as Qt delivers it; whether the drop was
// accepted.
bool DragAndDrop(QWidget* target, QMimeData* mime) {
  // The centre in the widget's own coordinates, which is where these events are delivered.
  const QPoint at = target->rect().center();
  const auto actions = ::Qt::CopyAction | ::Qt::LinkAction;
  QDragEnterEvent enter(at, actions, mime, ::Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  // A refused enter ends the drag here and reports false, so no move or drop is sent to a widget
  // that did not take the drag.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, actions, mime, ::Qt::LeftButton, {});
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), actions, mime, ::Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

class DropTest : public ShownFormTest {
 protected:
  // The drop object is registered before its callbacks are set; each callback appends to received,
  // so a test sees every event fired, in order, and how many.
  void SetUp() override {
    ShownFormTest::SetUp();
    host->RegisterDropTarget(form, form.drop);
    form.drop.onGotText = [this](const Text& t) { received.push_back({"text", t}); };
    form.drop.onGotHypertext = [this](const Text& t) { received.push_back({"hypertext", t}); };
    form.drop.onGotUrl = [this](const Text& t) { received.push_back({"url", t}); };
  }

  std::vector<Received> received;
};

TEST_F(DropTest, EachKindOfDropReachesTheRightEventWhereverItLands) {
  const std::pair<const char*, std::function<QWidget*()>> targets[] = {
      {"window", [this] { return static_cast<QWidget*>(window()); }},
      {"edit box", [this] { return widget(form.search); }},
      {"label", [this] { return widget(form.title); }},
      {"label in a box", [this] { return widget(form.inBox); }},
  };
  // The edit box holds known text, so the checks after each drop show that it neither took the
  // dropped text nor lost its own.
  form.search.SetText("原文"_gbk);
  for (const DropCase& c : kDropCases) {
    for (const auto& [where, target] : targets) {
      SCOPED_TRACE(std::string(c.name) + " on the " + where);
      received.clear();
      std::unique_ptr<QMimeData> mime(c.mime());
      EXPECT_TRUE(DragAndDrop(target(), mime.get()));
      // Exactly one event per drop: a drop on a child widget must not also be reported by the
      // window.
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].event, c.expected.event);
      EXPECT_EQ(received[0].text, c.expected.text);
      // The edit box did not take the drop for itself.
      EXPECT_EQ(widget<QLineEdit>(form.search)->text(), QStringLiteral("原文"));
      EXPECT_EQ(form.search.text(), "原文"_gbk);
    }
  }
}

TEST_F(DropTest, DataThatHoldsNoTextIsRefused) {
  auto mime = std::make_unique<QMimeData>();
  // An image alone offers no text, hypertext or URL, so the enter is expected to be refused on the
  // window and on the edit box alike, and no callback runs.
  mime->setImageData(QImage(4, 4, QImage::Format_RGB32));
  EXPECT_FALSE(DragAndDrop(window(), mime.get()));
  EXPECT_FALSE(DragAndDrop(widget(form.search), mime.get()));
  EXPECT_TRUE(received.empty());
}

// The drop object is registered before AttachWindow creates the widgets, and a drop on the edit
// box must still reach it.
TEST(DropRegisteredEarlyTest, ADropObjectRegisteredBeforeTheWindowExistsIsUsed) {
  TestForm form;
  QtHost host;
  host.RegisterDropTarget(form, form.drop);
  host.AttachWindow(form);
  form.SetVisible(true);
  Text got;
  form.drop.onGotText = [&](const Text& t) { got = t; };
  QMimeData mime;
  mime.setText(QStringLiteral("早"));
  EXPECT_TRUE(DragAndDrop(host.WidgetOf(form.search), &mime));
  EXPECT_EQ(got, "早"_gbk);
}

}  // namespace
}  // namespace quarvel::qt_testing
