// Shortcut files and the Startup folder as desktop entries.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include "host/posix/gbk_convert.h"
#include "host/qt/qt_host.h"
#include "test_form.h"

namespace quarvel::qt_testing {
namespace {

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previousConfig = qgetenv("XDG_CONFIG_HOME");
    // Points the XDG config folder into the temporary folder so autostart entries land in
    // dir/config, and TearDown puts the saved value back for the tests that follow.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", previousConfig); }
  Text Path(const QString& name) const {
    return posix::FromNativePath((dir.path() + "/" + name).toStdString());
  }

  // Each test gets a fresh temporary folder, and the shortcuts and config entries it makes live
  // inside it.
  QTemporaryDir dir;
  QByteArray previousConfig;
  QtHost host;
};

TEST_F(ShortcutTest, AShortcutRecordsItsTargetWhateverCharactersThePathHolds) {
  // A target with blanks, Chinese and the characters a desktop entry must escape.
  QDir(dir.path()).mkpath(QStringLiteral("程序 $1/100%"));
  const Text target = Path(QStringLiteral("程序 $1/100%/quar\"vel`"));
  QFile program(QString::fromStdString(posix::ToNativePath(target)));
  ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  program.close();

  // The shortcut name is given without any extension.
  ASSERT_TRUE(host.CreateShortcut(Path(QStringLiteral("快捷")), target, "Quarvel"));
  // No dot in the name: ".lnk" is added, and the shortcut is a desktop entry beside it.
  EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/快捷.desktop")));
  EXPECT_TRUE(host.FileExists(Path(QStringLiteral("快捷.lnk"))));
  EXPECT_EQ(host.ShortcutTarget(Path(QStringLiteral("快捷.lnk"))), target);
  EXPECT_EQ(host.ShortcutTarget(Path(QStringLiteral("missing.lnk"))), "");
  EXPECT_TRUE(host.RemoveFile(Path(QStringLiteral("快捷.lnk"))));
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/快捷.desktop")));
}

// Writes an entry by hand, as another program would. Its Exec line carries the %u field code,
// which must not appear in the target.
TEST_F(ShortcutTest, AForeignEntryGivesItsProgramAndArgumentsWithoutFieldCodes) {
  QFile entry(dir.path() + "/other.desktop");
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other --new-window %u\n");
  entry.close();
  // The target comes back with slashes turned into backslashes, and the arguments are kept after
  // the program.
  EXPECT_EQ(host.ShortcutTarget(Path("other.lnk")), "\\usr\\bin\\other --new-window");
}

TEST_F(ShortcutTest, AutorunPutsAnEntryIntoTheAutostartFolderAndTakesItAway) {
  // Autorun is refused while the target file does not exist yet.
  EXPECT_FALSE(host.SetAutorun("Quarvel", Path("no-such-program")));
  const Text target = Path("quarvel");
  QFile program(dir.path() + "/quarvel");
  ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  program.close();

  ASSERT_TRUE(host.SetAutorun("Quarvel", target));
  const Text startup = host.SpecialFolder(SpecialFolderKind::Startup);
  EXPECT_EQ(startup, Path("config/autostart/"));
  EXPECT_TRUE(QFile::exists(dir.path() + "/config/autostart/Quarvel.desktop"));
  EXPECT_TRUE(host.FileExists(startup + "Quarvel.lnk"));
  EXPECT_EQ(host.ShortcutTarget(startup + "Quarvel.lnk"), target);

  EXPECT_TRUE(host.CancelAutorun("Quarvel"));
  EXPECT_FALSE(host.FileExists(startup + "Quarvel.lnk"));
  // A second cancel finds no entry left, so it reports false.
  EXPECT_FALSE(host.CancelAutorun("Quarvel"));
}

}  // namespace
}  // namespace quarvel::qt_testing
