#pragma once
// One copy of the program per user and program folder: a second start asks the running copy
// to show its main window and ends, instead of keeping a second tray icon and writing the same
// files.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quarvel {

class SingleInstance {
 public:
  // programFolder: the folder the program was started from. Needs the application object.
  explicit SingleInstance(const QString& programFolder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Role {
    First,       // this copy runs the program
    HandedOver,  // another copy runs it and has been asked to show itself
    Unanswered,  // another copy holds the lock but does not answer
  };
  Role role() const { return role_; }

  // Runs in the first copy, on the user-interface thread, each time another copy starts.
  std::function<void()> onAnotherStart;

 private:
  Role role_ = Role::Unanswered;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace quarvel
