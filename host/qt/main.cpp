// Quarvel on a Qt desktop.
#include <QApplication>
#include <QFont>
#include <cstdio>
#include <string>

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

  // The program's own arguments (Qt took its own from the list): --show and --toggle bring the
  // window forward, or toggle it, as the global key does (for desktops where only a shortcut
  // of the desktop's own can run a command).
  auto request = quarvel::SingleInstance::Request::Show;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--show") request = quarvel::SingleInstance::Request::Summon;
    if (argument == "--toggle") request = quarvel::SingleInstance::Request::Toggle;
  }

  // A copy of the program that runs from this folder already shows its window instead.
  quarvel::SingleInstance instance(QCoreApplication::applicationDirPath(), request);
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
    instance.onSummon = [&program](bool toggle) {
      if (program.IsWindowLoaded(quarvel::WindowId::Main))
        quarvel::SummonMainWindow(program.mainWindow(), toggle);
    };
    exitCode = program.Run();
    instance.onAnotherStart = nullptr;
    instance.onSummon = nullptr;
  }
  return exitCode;
}
