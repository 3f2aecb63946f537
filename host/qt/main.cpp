// Quarvel on a Qt desktop.
#include <QApplication>
#include <QFont>
#include <cstdio>

#include "core/program.h"
#include "host/qt/display_check.h"
#include "host/qt/qt_host.h"
#include "host/qt/single_instance.h"
#include "mainwindow/main_window.h"

int main(int argc, char* argv[]) {
  // Without a display Qt would abort with a message about platform plugins.
  if (const std::string reason = quarvel::MissingDisplayReason(); !reason.empty()) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }

  std::vector<char*> args = quarvel::QtArguments(argc, argv);
  int argCount = static_cast<int>(args.size()) - 1;
  QApplication app(argCount, args.data());
  QApplication::setApplicationName(QStringLiteral("Quarvel"));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quarvel.Quarvel"));
  if (const std::string limits = quarvel::PlatformLimits(QGuiApplication::platformName().toStdString());
      !limits.empty())
    std::fprintf(stderr, "%s\n", limits.c_str());
  // Closing the main window only hides it; the program ends from its tray menu (or, with no
  // tray, from its more menu).
  QApplication::setQuitOnLastWindowClosed(false);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  QApplication::setFont(font);

  // A copy of the program that runs from this folder already shows its window instead.
  quarvel::SingleInstance instance(QCoreApplication::applicationDirPath());
  if (instance.role() == quarvel::SingleInstance::Role::HandedOver) return 0;
  if (instance.role() == quarvel::SingleInstance::Role::Unanswered) {
    std::fprintf(stderr, "Quarvel is running already from this folder but does not answer.\n");
    return 1;
  }

  int exitCode = 0;
  {
    // The program and its windows go before the application object does.
    quarvel::QtHost host;
    QApplication::setWindowIcon(quarvel::QtHost::ProgramIcon());
    quarvel::Program program(host);
    instance.onAnotherStart = [&program] {
      if (program.IsWindowLoaded(quarvel::WindowId::Main)) quarvel::ShowMainWindow(program.mainWindow());
    };
    exitCode = program.Run();
    instance.onAnotherStart = nullptr;
  }
  return exitCode;
}
