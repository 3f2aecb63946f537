#pragma once
// One copy of the program per user and program folder: a second start asks the running copy
// to show its main window and ends, instead of keeping a second tray icon and writing the same
// files.
//
// The first copy holds a lock on a file and listens on a local socket beside it, both in the
// user's runtime folder, or without one in a folder of the user's alone in the temporary folder;
// a lock file of another user's is not heeded, and either end of the socket talks only to a
// program of the same user. Plain system calls do it: this runs before the first window is shown,
// and the network module of Qt would cost the start some of its time and memory.
#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace quarvel {

class SingleInstance {
 public:
  // What a later start asks of the running copy: to show its window (a plain start), to bring
  // it forward as the global key does (--show), or to do what the key does (--toggle).
  enum class Request { Show, Summon, Toggle };

  // programFolder: the folder the program was started from. Needs the application object.
  explicit SingleInstance(const QString& programFolder, Request request = Request::Show);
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
  // Runs in the first copy when another copy was started with --show (toggle false) or
  // --toggle (toggle true).
  std::function<void(bool toggle)> onSummon;

 private:
  void Listen();
  void Accept();
  void Answer(int connection, const std::string& request);

  Role role_ = Role::Unanswered;
  int lock_ = -1;
  int server_ = -1;
  std::string socketPath_;
  QObject notifiers_;  // the owner of the socket notifiers
};

}  // namespace quarvel
