// A drag source for the end-to-end tests, as a browser is one: a small window titled
// "drag source" that, when the left button goes down on it, drags the bytes of its first
// argument as a link list (text/uri-list) with the second as its text.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace {

// The link list exactly as given: QMimeData's own setData would take it apart into QUrls and
// write them anew (a browser sends its bytes as they are).
class RawLinks : public QMimeData {
 public:
  RawLinks(QByteArray uriList, QString text) : uriList_(std::move(uriList)), text_(std::move(text)) {}
  QStringList formats() const override {
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
  }
  bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    if (mimeType == QLatin1String("text/uri-list")) return uriList_;
    if (mimeType == QLatin1String("text/plain")) return text_;
    return {};
  }

 private:
  QByteArray uriList_;
  QString text_;
};

class Source : public QLabel {
 public:
  Source(QByteArray uriList, QString text) : uriList_(std::move(uriList)), text_(std::move(text)) {
    setText(QStringLiteral("drag me"));
    setWindowTitle(QStringLiteral("drag source"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(new RawLinks(uriList_, text_));
    drag->exec(Qt::CopyAction | Qt::LinkAction);
  }

 private:
  QByteArray uriList_;
  QString text_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  Source source(QByteArray(argv[1]), argc > 2 ? QString::fromUtf8(argv[2]) : QString());
  source.setGeometry(100, 100, 200, 100);
  source.show();
  return app.exec();
}
