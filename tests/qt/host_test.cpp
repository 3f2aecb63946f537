// QtHost's operations outside the drawing of forms.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QBitmap>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <map>

#include "host/qt/balloon.h"
#include "host/qt/display_check.h"
#include "host/qt/first_paint.h"
#include "host/qt/qt_form_view.h"
#include "host/qt/qt_text.h"
#include "host/qt/tray_menu.h"
#include "test_form.h"

namespace quarvel::qt_testing {
namespace {

// Runs the check once the widget that a modal call opened is there; the call blocks meanwhile.
template <class W>
void WhenOpen(std::function<W*()> find, std::function<void(W*)> check) {
  // The timer has no parent and fires every 5 ms; the modal call made after WhenOpen runs its own
  // event loop, which keeps firing the timer until find returns the widget.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, find, check] {
    if (W* w = find()) {
      // The timer is stopped before check runs, so a check that clicks a button or presses Escape,
      // and so spins events, cannot fire the timer again and run twice.
      poll->deleteLater();
      poll->stop();
      check(w);
    }
  });
  poll->start(5);
}

// Characters that GBK cannot hold come back as one '?' each, as the emoji in "a😀b" does, and
// ToQtLines turns CRLF into a single LF.
TEST(TextTest, ChineseTextSurvivesTheWayToQtAndBack) {
  const Text gbk = "谷歌搜索：“①” × …"_gbk;
  EXPECT_EQ(ToQt(gbk), QStringLiteral("谷歌搜索：“①” × …"));
  EXPECT_EQ(ToGbk(ToQt(gbk)), gbk);
  EXPECT_EQ(ToGbk(QStringLiteral("a😀b")), "a?b");
  EXPECT_EQ(ToQtLines("一\r\n二"_gbk), QStringLiteral("一\n二"));
}

TEST(WindowAlphaTest, OpacityFollowsTheAlphaAndValuesOutsideAreOpaque) {
  TestForm form;
  QtHost host;
  host.AttachWindow(form);
  // Opacity is alpha / 255, so 128 gives about 0.502; -1, 256 and 100000 fall outside 0..255 and
  // give 1.0. The tolerance is half of one alpha step.
  const std::pair<int, double> cases[] = {{0, 0.0},  {128, 128 / 255.0}, {255, 1.0},
                                          {-1, 1.0}, {256, 1.0},         {100000, 1.0}};
  for (const auto& [alpha, opacity] : cases) {
    // Setting 30 first means a case cannot pass on the value the previous case left behind.
    host.SetWindowAlpha(form, 30);
    host.SetWindowAlpha(form, alpha);
    EXPECT_NEAR(host.WindowOf(form)->windowOpacity(), opacity, 0.5 / 255) << "alpha " << alpha;
  }
}

struct MessageCase {
  MessageKind kind;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton press;  // NoButton: closed with Escape
  MessageResult result;
};

// Question shows only OK and answers Ok even when closed with Escape; Escape answers No for YesNo
// and Cancel for YesNoCancel.
TEST(MessageTest, EachKindHasItsIconAndButtonsAndAnswers) {
  QtHost host;
  const auto yesNo = QMessageBox::Yes | QMessageBox::No;
  const auto yesNoCancel = yesNo | QMessageBox::Cancel;
  const MessageCase cases[] = {
      {MessageKind::Ok, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, MessageResult::Ok},
      {MessageKind::Error, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, MessageResult::Ok},
      {MessageKind::Question, QMessageBox::Question, QMessageBox::Ok, QMessageBox::NoButton,
       MessageResult::Ok},
      {MessageKind::YesNo, QMessageBox::NoIcon, yesNo, QMessageBox::Yes, MessageResult::Yes},
      {MessageKind::YesNo, QMessageBox::NoIcon, yesNo, QMessageBox::No, MessageResult::No},
      {MessageKind::YesNo, QMessageBox::NoIcon, yesNo, QMessageBox::NoButton, MessageResult::No},
      {MessageKind::YesNoCancel, QMessageBox::NoIcon, yesNoCancel, QMessageBox::No, MessageResult::No},
      {MessageKind::YesNoCancel, QMessageBox::NoIcon, yesNoCancel, QMessageBox::NoButton,
       MessageResult::Cancel},
  };
  for (const MessageCase& c : cases) {
    // Combines kind and pressed button into one number so that the failure message shows which
    // case failed.
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + static_cast<int>(c.press));
    bool seen = false;
    // The check is armed before ShowMessage, which blocks until the box closes; the click or
    // Escape in the check is what lets ShowMessage return.
    WhenOpen<QMessageBox>([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                          [&](QMessageBox* box) {
                            seen = true;
                            EXPECT_EQ(box->icon(), c.icon);
                            EXPECT_EQ(box->standardButtons(), c.buttons);
                            EXPECT_TRUE(box->windowFlags() & ::Qt::WindowStaysOnTopHint);
                            // The text is given with CRLF and angle brackets; the box must show a
                            // plain LF and plain text, so "<第二行>" is not read as markup.
                            EXPECT_EQ(box->text(), QStringLiteral("第一行\n<第二行>"));
                            EXPECT_EQ(box->textFormat(), ::Qt::PlainText);
                            EXPECT_EQ(box->windowTitle(), QStringLiteral("标题"));
                            if (c.press == QMessageBox::NoButton)
                              QTest::keyClick(box, ::Qt::Key_Escape);
                            else
                              box->button(c.press)->click();
                          });
    EXPECT_EQ(host.ShowMessage("第一行\r\n<第二行>"_gbk, c.kind, "标题"_gbk), c.result);
    EXPECT_TRUE(seen);
  }
}

TEST(MessageTest, AnEmptyTitleSaysInformation) {
  QtHost host;
  QString title;
  WhenOpen<QMessageBox>([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                        [&](QMessageBox* box) {
                          title = box->windowTitle();
                          box->button(QMessageBox::Ok)->click();
                        });
  // An empty title is expected to become the default title checked below.
  host.ShowMessage("x", MessageKind::Ok, "");
  EXPECT_EQ(title, QStringLiteral("信息："));
}

class PopupMenuTest : public ::testing::Test {
 protected:
  PopupMenuTest() {
    // A "-" item is a separator, and an item may have no action of its own but a submenu of two
    // items.
    menu.items = {
        {"打开"_gbk, [this] { Ran("open"); }, {}},
        {"-", nullptr, {}},
        {"更多"_gbk, nullptr, {{"甲"_gbk, [this] { Ran("a"); }, {}}, {"乙"_gbk, [this] { Ran("b"); }, {}}}},
        {"退出"_gbk, [this] { Ran("quit"); }, {}},
    };
  }
  void Ran(const std::string& what) {
    ran.push_back(what);
    // Records whether any popup is still open while the action runs, so a test can see that an
    // action runs only after its menu has closed.
    menuOpenWhileRunning = QApplication::activePopupWidget() != nullptr;
  }
  // Presses the keys one by one in whichever menu is open.
  void Press(std::vector<::Qt::Key> keys) {
    // Each key goes to whichever popup is active at that moment, because Right opens a submenu
    // that then takes the keys; the top menu's item texts are recorded first.
    WhenOpen<QWidget>([] { return QApplication::activePopupWidget(); },
                      [this, keys](QWidget* top) {
                        auto* open = qobject_cast<QMenu*>(top);
                        ASSERT_NE(open, nullptr);
                        QStringList titles;
                        for (QAction* a : open->actions()) titles << a->text();
                        shownItems = titles;
                        for (::Qt::Key key : keys) QTest::keyClick(QApplication::activePopupWidget(), key);
                      });
  }

  TestForm form;
  QtHost host;
  Menu menu;
  std::vector<std::string> ran;
  // Starts true so that the later EXPECT_FALSE only passes if Ran actually ran.
  bool menuOpenWhileRunning = true;
  QStringList shownItems;
};

TEST_F(PopupMenuTest, TheChosenItemRunsOnceTheMenuIsGone) {
  // The first Down selects 打开, the second skips the separator to 更多, Right opens its submenu at 甲,
  // Down moves to 乙 and Return chooses it, so only "b" runs.
  Press({::Qt::Key_Down, ::Qt::Key_Down, ::Qt::Key_Right, ::Qt::Key_Down, ::Qt::Key_Return});
  host.PopupMenu(form, menu);
  EXPECT_EQ(shownItems,
            (QStringList{QStringLiteral("打开"), QString(), QStringLiteral("更多"), QStringLiteral("退出")}));
  EXPECT_EQ(ran, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(menuOpenWhileRunning);
}

TEST_F(PopupMenuTest, ADismissedMenuRunsNothing) {
  Press({::Qt::Key_Escape});
  host.PopupMenu(form, menu);
  EXPECT_TRUE(ran.empty());
  // Escape chooses nothing and leaves no popup open.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(TrayIconTest, MouseEventsOnTheIconReachTheFormAsCodes) {
  TestForm form;
  QtHost host;
  host.AttachWindow(form);
  std::vector<int> codes;
  form.onTrayEvent = [&](int code) { codes.push_back(code); };
  host.SetTrayIcon(form, TrayIcon::Program, "快搜"_gbk);
  QSystemTrayIcon* tray = host.TrayIconOf(form);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("快搜"));
  // Shown once the first window has been drawn.
  if (!first_paint::Happened()) {
    EXPECT_FALSE(tray->isVisible());
    first_paint::Done();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return tray->isVisible(); }, 2000));
  EXPECT_EQ(tray->contextMenu(), nullptr);
  // Trigger, DoubleClick and Context arrive as codes 1, 2 and 3; MiddleClick is expected to
  // produce no code. The icon has no context menu of its own here.
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
                      QSystemTrayIcon::MiddleClick})
    emit tray->activated(reason);
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3}));

  // Changed in place, then removed.
  host.SetTrayIcon(form, TrayIcon::ShopBox, "淘"_gbk);
  EXPECT_EQ(host.TrayIconOf(form), tray);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("淘"));
  QPointer<QSystemTrayIcon> gone = tray;
  host.SetTrayIcon(form, TrayIcon::None, "");
  EXPECT_EQ(host.TrayIconOf(form), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

// The menu a StatusNotifier tray shows: the window's items in their order, and a chosen item's
// action handed on rather than run inside the tray's call.
TEST_F(PopupMenuTest, AnExportedTrayMenuCopiesTheItemsAndHandsTheActionsOn) {
  auto tray = std::make_unique<QSystemTrayIcon>();
  std::vector<std::function<void()>> handed;
  // Triggered items only hand their action to this function, which stores it, so nothing runs
  // inside the menu's call.
  ExportTrayMenu(*tray, menu, [&handed](const std::function<void()>& action) { handed.push_back(action); });
  QPointer<QMenu> exported = tray->contextMenu();
  ASSERT_FALSE(exported.isNull());
  const auto describe = [](const QMenu* m) {
    QStringList items;
    for (const QAction* a : m->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
  };
  EXPECT_EQ(describe(exported), (QStringList{"打开", "-", "更多", "退出"}));
  QMenu* sub = exported->actions()[2]->menu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(describe(sub), (QStringList{"甲", "乙"}));

  // sub[1] is 乙, exported[3] is 退出 and exported[1] is the separator.
  sub->actions()[1]->trigger();
  exported->actions()[3]->trigger();
  exported->actions()[1]->trigger();  // a separator does nothing
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(handed.size(), 2u);
  for (const auto& action : handed) action();
  EXPECT_EQ(ran, (std::vector<std::string>{"b", "quit"}));

  // The program's menu may change later: the exported one keeps what it was given.
  menu.items.clear();
  exported->actions()[0]->trigger();
  ASSERT_EQ(handed.size(), 3u);
  handed.back()();
  EXPECT_EQ(ran.back(), "open");

  // The exported menu goes with the tray that holds it, as the QPointer shows.
  tray.reset();
  EXPECT_TRUE(exported.isNull());
}

// What waits for the first paint runs after it, in the order asked, once the event that drew
// the window is over; a task whose context is gone is dropped; without any paint the tasks run
// after 3 s all the same. (Each test runs in a process of its own: nothing has been painted.)
TEST(FirstPaintTest, TasksRunAfterTheFirstPaintOrAfterThreeSecondsWithoutOne) {
  if (first_paint::Happened()) GTEST_SKIP() << "a window was painted before in this process";
  std::vector<int> ran;
  QObject keep;
  auto gone = std::make_unique<QObject>();
  // The second task's context is destroyed before any paint, so only tasks 1 and 3 may run, in the
  // order asked.
  first_paint::Then(&keep, [&] { ran.push_back(1); });
  first_paint::Then(gone.get(), [&] { ran.push_back(2); });
  first_paint::Then(&keep, [&] { ran.push_back(3); });
  gone.reset();
  // Nothing has been painted, so after 100 ms nothing has run.
  QTest::qWait(100);
  EXPECT_TRUE(ran.empty());

  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
  // 2500 rather than 3000 leaves room for timer slack while still proving the tasks waited.
  EXPECT_GE(clock.elapsed(), 2500);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_TRUE(first_paint::Happened());

  // Asked after the paint: soon, not within the call.
  first_paint::Then(&keep, [&] { ran.push_back(4); });
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 1000));
}

TEST(FirstPaintTest, TheFirstPaintLetsWaitingTasksRunAtOnce) {
  if (first_paint::Happened()) GTEST_SKIP() << "a window was painted before in this process";
  QObject keep;
  bool ran = false;
  first_paint::Then(&keep, [&] { ran = true; });
  first_paint::Done();
  EXPECT_FALSE(ran);                                        // not inside the event that drew the window
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));  // well before the 3 s
}

// The title-bar buttons expect whatever size StoredImage reads, so for them only a non-null
// picture is really checked.
TEST(ImagesTest, EveryStoredPictureIsReadAndAMissingOneIsEmpty) {
  QtHost host;  // registers the images
  const std::pair<const char*, QSize> cases[] = {
      {"quarvel-16.png", QSize(16, 16)},
      {"quarvel-32.png", QSize(32, 32)},
      {"shopbox.png", QSize(16, 16)},
      {"more.png", StoredImage("more.png").size()},  // the title bar's buttons: any size, not none
      {"minimise.png", StoredImage("minimise.png").size()},
      {"close.png", StoredImage("close.png").size()},
  };
  for (const auto& [name, size] : cases) {
    SCOPED_TRACE(name);
    const QPixmap picture = StoredImage(name);
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), size);
  }
  EXPECT_TRUE(StoredImage("none.png").isNull());
  const QIcon icon = QtHost::ProgramIcon();
  // The program icon carries exactly the 16 and 32 pixel pictures.
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
}

TEST(ImagesTest, TheShopBoxIconIsPureRedOnWhiteInARedFrame) {
  QtHost host;  // registers the images
  const QImage icon(QStringLiteral(":/images/shopbox.png"));
  ASSERT_EQ(icon.size(), QSize(16, 16));
  int red = 0;
  // Every pixel is pure red or pure white, and every border pixel is red.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb p = icon.pixel(x, y);
      const bool isRed = p == qRgb(255, 0, 0);
      EXPECT_TRUE(isRed || p == qRgb(255, 255, 255)) << x << "," << y;
      if (x == 0 || y == 0 || x == 15 || y == 15) {
        EXPECT_TRUE(isRed) << x << "," << y;
      }
      red += isRed;
    }
  // The 16x16 frame has 16 * 4 - 4 = 60 pixels; more than 20 further red pixels show there is
  // something inside it.
  EXPECT_GT(red, 60 + 20);  // the frame and a character inside it
  for (const char* name : {"more", "minimise", "close", "quarvel-16", "quarvel-32"})
    EXPECT_FALSE(QImage(QStringLiteral(":/images/%1.png").arg(name)).isNull()) << name;
  EXPECT_EQ(QImage(QStringLiteral(":/images/more.png")).size(), QSize(21, 17));
  EXPECT_EQ(QImage(QStringLiteral(":/images/close.png")).size(), QSize(20, 17));
}

// Points near the top expect a balloon that points up, points near the bottom one that points
// down; in each case the whole balloon stays on screen and its mask holds the point itself.
TEST(BalloonTest, ThePointerTouchesThePointWhereverItIsOnTheScreen) {
  QtHost host;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    QPoint point;
    bool pointsUp;
  };
  const Case cases[] = {
      {screen.center(), true},
      {QPoint(screen.left(), screen.top()), true},
      {QPoint(screen.right(), screen.top() + 5), true},
      {QPoint(screen.center().x(), screen.bottom()), false},
      {QPoint(screen.right(), screen.bottom()), false},
      {QPoint(screen.left() + 2, screen.bottom() - 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.point.x()).arg(c.point.y()).toStdString());
    host.ShowBalloonTip(c.point.x(), c.point.y(), "提示：单击这里\r\n第二行"_gbk);
    Balloon* balloon = host.balloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->text(), QStringLiteral("提示：单击这里\n第二行"));
    EXPECT_EQ(balloon->tipPoint(), c.point);
    EXPECT_EQ(balloon->pointsUp(), c.pointsUp);
    EXPECT_TRUE(screen.contains(balloon->geometry()))
        << balloon->geometry().x() << "," << balloon->geometry().y();
    EXPECT_TRUE(balloon->mask().contains(balloon->mapFromGlobal(c.point)));
  }
}

TEST(BalloonTest, OnlyOneIsShownAndItGoesOnAClickOrByItself) {
  QtHost host;
  host.ShowBalloonTip(100, 100, "一");
  // A second balloon replaces the first, which is deleted once deferred deletes run; a click on
  // the second one removes it too.
  QPointer<Balloon> first = host.balloon();
  host.ShowBalloonTip(200, 200, "二");
  QPointer<Balloon> second = host.balloon();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  QTest::mouseClick(second, ::Qt::LeftButton, {}, second->rect().center());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());

  // A balloon built directly with 20 as its last argument must go away by itself within two
  // seconds.
  QPointer<Balloon> shortLived = new Balloon(QStringLiteral("短"), QPoint(50, 50), 20);
  shortLived->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shortLived.isNull(); }, 2000));
}

// The result is GBK with backslashes; a trailing slash is dropped; a missing folder or one whose
// name GBK cannot hold falls back to the data folder, which is then created.
TEST(RunDirectoryTest, TheProgramFolderUnlessTheUserCannotKeepFilesThere) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString data = temp.filePath(QStringLiteral("data/Quarvel"));
  const QString chinese = temp.filePath(QStringLiteral("程序"));
  const QString noGbk = temp.filePath(QStringLiteral("prog😀"));
  ASSERT_TRUE(QDir().mkpath(chinese));
  ASSERT_TRUE(QDir().mkpath(noGbk));
  // Converts an expected path the same way as the result: slashes to backslashes, then GBK.
  const auto gbk = [](const QString& path) {
    QString p = path;
    return ToGbk(p.replace('/', '\\'));
  };
  const std::pair<QString, QString> cases[] = {
      {chinese, chinese},
      {chinese + QStringLiteral("/"), chinese},
      {temp.filePath(QStringLiteral("missing")), data},
      {noGbk, data},
  };
  for (const auto& [program, expected] : cases) {
    EXPECT_EQ(QtHost::ChooseRunDirectory(program, data), gbk(expected)) << program.toStdString();
  }
  EXPECT_TRUE(QFileInfo(data).isDir());
}

// An installed tree (bin/ beside share/applications/<id>.desktop) keeps no settings in bin/, though
// its user may write there (root may write /usr/bin; an install under ~/.local is the user's own).
// A folder that merely is called bin, or has a menu entry of another program, is a copy's own.
TEST(RunDirectoryTest, AnInstalledProgramKeepsItsSettingsInTheUsersFolder) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString data = temp.filePath(QStringLiteral("data/Quarvel"));
  const auto gbk = [](QString path) { return ToGbk(path.replace('/', '\\')); };
  struct Case {
    const char* entry;  // made beside the tree's bin folder; nullptr: none
    bool installed;
  } cases[] = {
      {"share/applications/io.github.quarvel.Quarvel.desktop", true},
      {"share/applications/other.desktop", false},
      {nullptr, false},
  };
  // Each case gets its own tree so that the menu entries of earlier cases do not count.
  int n = 0;
  for (const Case& c : cases) {
    const QString tree = temp.filePath(QStringLiteral("tree%1").arg(n++));
    SCOPED_TRACE(c.entry ? c.entry : "no entry");
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    if (c.entry) {
      const QString entry = tree + QLatin1Char('/') + QLatin1String(c.entry);
      ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
      QFile file(entry);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The folder is writable here (these tests may run as root, as a user of /usr/bin would).
    ASSERT_TRUE(QFileInfo(tree + QStringLiteral("/bin")).isWritable());
    // Only a menu entry with the program's own id beside bin marks the tree as installed.
    EXPECT_EQ(QtHost::ChooseRunDirectory(tree + QStringLiteral("/bin"), data),
              gbk(c.installed ? data : tree + QStringLiteral("/bin")));
  }
}

// A read-only folder, or one whose name holds a backslash, gives way to the data folder, and its
// config.ini and PelloretBox.ini are copied there.
TEST(RunDirectoryTest, AReadOnlyOrBackslashedFolderGivesItsSettingsToTheUsersFolder) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  const auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  };
  const QByteArray preset = "[system]\r\nButton1Caption=\xd4\xa4\xc9\xe8\r\n";  // 预设
  const QString readOnly = temp.filePath(QStringLiteral("readonly"));
  const QString backslash = temp.filePath(QStringLiteral("back\\slash"));
  for (const QString& folder : {readOnly, backslash}) {
    SCOPED_TRACE(folder.toStdString());
    ASSERT_TRUE(QDir().mkpath(folder));
    write(folder + QStringLiteral("/config.ini"), preset);
    write(folder + QStringLiteral("/PelloretBox.ini"), "[general]\r\n");
    // The preset is made read-only so that a writable copy shows its permissions are set anew and
    // not carried over.
    QFile::setPermissions(folder + QStringLiteral("/config.ini"), QFile::ReadOwner | QFile::ReadGroup);
    const QString data = folder + QStringLiteral("-data/Quarvel");
    // Only the first folder loses its write permission; the backslashed one stays writable, so its
    // name alone causes the fallback.
    if (folder == readOnly)
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    EXPECT_EQ(QtHost::ChooseRunDirectory(folder, data), ToGbk(QString(data).replace('/', '\\')));
    EXPECT_EQ(read(data + QStringLiteral("/config.ini")), preset);
    EXPECT_EQ(read(data + QStringLiteral("/PelloretBox.ini")), "[general]\r\n");
    // The copy is the user's to write, though the preset was read-only.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/config.ini")).permissions() & QFile::WriteOwner);

    // The user's own settings are never replaced by the preset again.
    write(data + QStringLiteral("/config.ini"), "mine");
    EXPECT_EQ(QtHost::ChooseRunDirectory(folder, data), ToGbk(QString(data).replace('/', '\\')));
    EXPECT_EQ(read(data + QStringLiteral("/config.ini")), "mine");
    // Write permission is given back so QTemporaryDir can remove the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

TEST(RunDirectoryTest, AFolderAnotherUserMayChangeIsNotUsedNorAreItsPresetsTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kRootGroup = 0, kStaff = 50;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool used;
  };
  // A folder that a shared group or anybody may write, even with the sticky bit, or that belongs
  // to another user, is not used, and its config.ini is not copied.
  const Case cases[] = {
      {"the user's", 0, kRootGroup, 0755, true},
      {"the user's, his private group may write", 0, kRootGroup, 0775, true},
      {"a shared group may write", 0, kStaff, 0775, false},
      {"anybody may write", 0, kRootGroup, 0777, false},
      {"sticky, anybody may write", 0, kRootGroup, 01777, false},
      {"another user's", kNobody, kStaff, 0755, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = temp.filePath(QStringLiteral("program%1").arg(n));
    const QString data = temp.filePath(QStringLiteral("data%1/Quarvel").arg(n++));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile preset(folder + QStringLiteral("/config.ini"));
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    // A preset whose contents must not reach the data folder.
    preset.write("[system]\r\nButton1Exe=http://planted.example/?q=\xbc\xec\xcb\xf7\xb4\xca\r\n");
    preset.close();
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::chown(native.constData(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(native.constData(), c.mode), 0);

    const Text chosen = QtHost::ChooseRunDirectory(folder, data);
    EXPECT_EQ(chosen, ToGbk(QString(c.used ? folder : data).replace('/', '\\')));
    // What stands in a folder that others may change is no preset of the user's.
    EXPECT_EQ(QFileInfo::exists(data + QStringLiteral("/config.ini")), false);
  }
}

// Neither preset is a regular file: reading the FIFO would wait for ever and /dev/zero has no end,
// so neither is copied and the call still returns with the data folder.
TEST(RunDirectoryTest, APresetThatIsNoRegularFileIsNotReadAndHoldsNothingUp) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString folder = temp.filePath(QStringLiteral("readonly"));
  const QString data = temp.filePath(QStringLiteral("data/Quarvel"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // A FIFO that no one writes: opened for reading the usual way, it would wait for ever.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/config.ini")).constData(), 0644), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/PelloretBox.ini")));
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);

  EXPECT_EQ(QtHost::ChooseRunDirectory(folder, data), ToGbk(QString(data).replace('/', '\\')));
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/config.ini")));
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/PelloretBox.ini")));
  // Write permission is given back so QTemporaryDir can remove the folder.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Startup is XDG_CONFIG_HOME/autostart, created if needed; Desktop comes from user-dirs.dirs with
// $HOME expanded and is empty while that folder does not exist; a relative XDG_CONFIG_HOME is
// ignored in favour of HOME/.config.
TEST(SpecialFolderTest, DesktopAndAutostartFoldersAreGbkPathsEndingInABackslash) {
  QTemporaryDir temp;
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldHome = qgetenv("HOME");
  const QString config = temp.filePath(QStringLiteral("配置"));
  QDir().mkpath(config);
  qputenv("XDG_CONFIG_HOME", config.toUtf8());
  qputenv("HOME", temp.path().toUtf8());
  QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
  dirs.close();

  QtHost host;
  const auto gbk = [](QString path) { return ToGbk(path.replace('/', '\\')); };
  EXPECT_EQ(host.SpecialFolder(SpecialFolderKind::Startup), gbk(config + QStringLiteral("/autostart/")));
  EXPECT_TRUE(QFileInfo(config + QStringLiteral("/autostart")).isDir());
  EXPECT_EQ(host.SpecialFolder(SpecialFolderKind::Desktop), "");  // not there
  QDir().mkpath(temp.filePath(QStringLiteral("桌面")));
  EXPECT_EQ(host.SpecialFolder(SpecialFolderKind::Desktop), gbk(temp.filePath(QStringLiteral("桌面/"))));

  qputenv("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(host.SpecialFolder(SpecialFolderKind::Startup),
            gbk(temp.filePath(QStringLiteral(".config/autostart/"))));
  // The environment is restored so later tests in the process see the old values.
  qputenv("XDG_CONFIG_HOME", oldConfig);
  qputenv("HOME", oldHome);
}

TEST(EventLoopTest, PostedTasksRunLaterAndEndProgramEndsTheLoopWithItsCode) {
  QtHost host;
  std::vector<int> order;
  // Posted tasks run from the event loop: 1 is recorded before the loop starts, and a task posted
  // inside a task runs after it.
  host.Post([&] {
    order.push_back(2);
    host.Post([&] {
      order.push_back(3);
      host.EndProgram(7);
    });
  });
  order.push_back(1);
  EXPECT_EQ(host.RunEventLoop(), 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Ended before the loop ran: the loop ends at once.
  host.EndProgram(4);
  // EndProgram before the loop runs makes the next RunEventLoop return its code at once.
  EXPECT_EQ(host.RunEventLoop(), 4);
}

TEST(RandomTest, NumbersCoverTheWholeClosedRange) {
  QtHost host;
  host.SeedRandom();
  std::map<int, int> seen;
  // About 400 draws are expected per value, so all five values appearing shows that both bounds
  // are inclusive; a range of one value gives that value.
  for (int i = 0; i < 2000; ++i) ++seen[host.RandomInt(3, 7)];
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.begin()->first, 3);
  EXPECT_EQ(seen.rbegin()->first, 7);
  EXPECT_EQ(host.RandomInt(5, 5), 5);
}

TEST(ClipboardTest, TextGoesThroughTheClipboardInGbk) {
  QtHost host;
  host.SetClipboardText("复制的文字"_gbk);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("复制的文字"));
  QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
  EXPECT_EQ(host.GetClipboardText(), "粘贴"_gbk);
}

// A window with a key box only.
class KeyBoxForm : public Form {
 public:
  KeyBoxForm()
      : Form({.id = WindowId::Settings, .name = "KeyBoxForm", .rect = {50, 50, 200, 40}, .framed = true}) {}
  Control keys{
      *this, {.kind = ControlKind::KeyBox, .name = "keys", .rect = {10, 10, 140, 20}, .text = "Ctrl+Alt+Q"}};
};

TEST(KeyBoxTest, EachCombinationPressedIsReportedInItsWrittenFormAndModifiersAloneAreNot) {
  KeyBoxForm form;
  QtHost host;
  host.AttachWindow(form);
  std::vector<Text> reported;
  form.keys.onKeyCombination = [&reported](const Text& combination) { reported.push_back(combination); };
  QWidget* widget = host.WidgetOf(form.keys);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QStringLiteral("Ctrl+Alt+Q"));
  struct Case {
    int key;
    quint32 keysym;  // what the desktop's keyboard gives as the key's native code
    Qt::KeyboardModifiers modifiers;
    const char* reported;  // nullptr: nothing
  } cases[] = {
      {Qt::Key_Q, 'q', Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+Q"},
      {Qt::Key_K, 'K', Qt::ControlModifier | Qt::ShiftModifier,
       "Ctrl+Shift+K"},  // the keysym with Shift held
      {Qt::Key_F5, 0xffc2, Qt::ShiftModifier | Qt::MetaModifier, "Shift+Win+F5"},
      {Qt::Key_Space, ' ', Qt::AltModifier, "Alt+Space"},
      {Qt::Key_Backspace, 0xff08, Qt::NoModifier, "Backspace"},
      {Qt::Key_Tab, 0xff09, Qt::ControlModifier, "Ctrl+?"},  // a key without a name here
      {Qt::Key_Control, 0xffe3, Qt::ControlModifier, nullptr},
      {Qt::Key_Alt, 0xffe9, Qt::ControlModifier | Qt::AltModifier, nullptr},
      {Qt::Key_Shift, 0xffe1, Qt::ShiftModifier, nullptr},
  };
  for (const Case& c : cases) {
    reported.clear();
    // The keysym goes in the native virtual key slot; the scan code and native modifiers are 0.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, c.keysym, 0);
    QApplication::sendEvent(widget, &press);
    EXPECT_EQ(reported, c.reported ? std::vector<Text>{c.reported} : std::vector<Text>{}) << c.reported;
  }
  // Held down, a key repeats: only its first press counts.
  reported.clear();
  // The last argument marks the event as an auto-repeat.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, 0, 'q', 0, QString(),
                   true);
  QApplication::sendEvent(widget, &repeat);
  EXPECT_TRUE(reported.empty());
  // The box is not typed into: it shows what the program gives it.
  EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QStringLiteral("Ctrl+Alt+Q"));
  host.DetachWindow(form);
}

TEST(GlobalKeyTest, ADesktopThatIsNotX11TakesNoKeyAndItsSelectionIsTheClipboard) {
  KeyBoxForm form;
  QtHost host;
  host.AttachWindow(form);
  const Hotkey key = *ParseHotkey("Ctrl+Alt+Q").key;
  // Off X11 both setting and clearing a hotkey answer Unavailable, and GetSelectionText reads the
  // clipboard instead.
  EXPECT_EQ(host.SetGlobalHotkey(form, key), HotkeyResult::Unavailable);
  EXPECT_EQ(host.SetGlobalHotkey(form, std::nullopt), HotkeyResult::Unavailable);
  QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板"));
  EXPECT_EQ(host.GetSelectionText(), "剪贴板"_gbk);
  host.DetachWindow(form);
}

TEST(DisplayCheckTest, StartsOnlyWhereThereIsADisplayToShowTheWindows) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> sockets;
    bool starts;
    const char* says;  // part of the line shown when it does not start
  };
  // DISPLAY ":1.0" needs socket X1 and "unix:3" needs X3; ":5" with only X0 fails and names
  // DISPLAY=:5; a remote DISPLAY is taken on trust; WAYLAND_DISPLAY, or QT_QPA_PLATFORM set to
  // offscreen, is enough even with a dead DISPLAY.
  const Case cases[] = {
      {{}, {}, false, "DISPLAY is not set"},
      {{{"DISPLAY", ""}}, {}, false, "DISPLAY is not set"},
      {{{"DISPLAY", ":0"}}, {"/tmp/.X11-unix/X0"}, true, ""},
      {{{"DISPLAY", ":1.0"}}, {"/tmp/.X11-unix/X1"}, true, ""},
      {{{"DISPLAY", "unix:3"}}, {"/tmp/.X11-unix/X3"}, true, ""},
      {{{"DISPLAY", ":5"}}, {"/tmp/.X11-unix/X0"}, false, "DISPLAY=:5"},
      {{{"DISPLAY", "localhost:10.0"}}, {}, true, ""},  // forwarded; cannot be checked here
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true, ""},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true, ""},
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":9"}}, {}, true, ""},
  };
  for (const Case& c : cases) {
    // The environment is faked with two functions: a getenv over the case's map and a check for
    // whether a socket path exists.
    const DisplayEnvironment env{[&](const char* name) -> const char* {
                                   const auto it = c.env.find(name);
                                   return it == c.env.end() ? nullptr : it->second.c_str();
                                 },
                                 [&](const std::string& path) {
                                   return std::find(c.sockets.begin(), c.sockets.end(), path) !=
                                          c.sockets.end();
                                 }};
    // An empty reason means the program starts; otherwise it is one line beginning "quarvel: ".
    const std::string reason = MissingDisplayReason(env);
    EXPECT_EQ(reason.empty(), c.starts) << reason;
    if (!c.starts) {
      EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
      EXPECT_EQ(reason.rfind("quarvel: ", 0), 0u) << reason;
      EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
  }
}

// Qt is sent to the X server whenever one is there, unless the user chose a platform himself.
TEST(DisplayCheckTest, PicksTheXServerUnlessThePlatformWasChosen) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> sockets;
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> qtArgs;
  };
  const std::vector<std::string> xcb{"-platform", "xcb"};
  // A reachable X server, even alongside Wayland, puts "-platform xcb" before the user's
  // arguments; a dead one adds nothing; a non-empty QT_QPA_PLATFORM or a -platform or --platform
  // argument wins; an empty QT_QPA_PLATFORM counts as unset.
  const Case cases[] = {
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"/tmp/.X11-unix/X0"}, {}, xcb},
      {{{"DISPLAY", ":0"}}, {"/tmp/.X11-unix/X0"}, {"-x", "y z"}, {"-platform", "xcb", "-x", "y z"}},
      {{{"DISPLAY", "host:10.0"}, {"WAYLAND_DISPLAY", "w"}}, {}, {}, xcb},
      // The X server is gone: Wayland it is.
      {{{"DISPLAY", ":4"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"/tmp/.X11-unix/X0"}, {}, {}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, {}, {}},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"/tmp/.X11-unix/X0"}, {}, {}},
      // The user's choice stands, in the environment or among the arguments.
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, {"/tmp/.X11-unix/X0"}, {}, {}},
      {{{"DISPLAY", ":0"}}, {"/tmp/.X11-unix/X0"}, {"-platform", "wayland"}, {"-platform", "wayland"}},
      {{{"DISPLAY", ":0"}}, {"/tmp/.X11-unix/X0"}, {"--platform", "offscreen"}, {"--platform", "offscreen"}},
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}}, {"/tmp/.X11-unix/X0"}, {}, xcb},
  };
  for (const Case& c : cases) {
    const DisplayEnvironment env{[&](const char* name) -> const char* {
                                   const auto it = c.env.find(name);
                                   return it == c.env.end() ? nullptr : it->second.c_str();
                                 },
                                 [&](const std::string& path) {
                                   return std::find(c.sockets.begin(), c.sockets.end(), path) !=
                                          c.sockets.end();
                                 }};
    std::vector<std::string> given{"/usr/bin/quarvel"};
    given.insert(given.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // argv points into the strings of given, which must outlive it, and ends in nullptr as main's
    // argv does.
    for (std::string& arg : given) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::vector<char*> qt = QtArguments(env, static_cast<int>(given.size()), argv.data());
    ASSERT_FALSE(qt.empty());
    EXPECT_EQ(qt.back(), nullptr);
    std::vector<std::string> got;
    // Skips the program name at qt[0] and the closing nullptr.
    for (std::size_t i = 1; i + 1 < qt.size(); ++i) got.emplace_back(qt[i]);
    EXPECT_EQ(qt[0], argv[0]);
    EXPECT_EQ(got, c.qtArgs) << (c.args.empty() ? "" : c.args[0]);
  }
  // xcb has no limits to report; each Wayland platform gives one line that mentions the clipboard.
  EXPECT_EQ(PlatformLimits("xcb"), "");
  for (const char* wayland : {"wayland", "wayland-egl"}) {
    const std::string line = PlatformLimits(wayland);
    EXPECT_EQ(line.rfind("quarvel: ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("clipboard"), std::string::npos);
  }
}

}  // namespace
}  // namespace quarvel::qt_testing
