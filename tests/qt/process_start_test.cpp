// Starting other programs from the Qt desktop host: detached like a program of its own, and
// never left behind as a zombie.
#include "host/qt/process_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace quarvel {
namespace {

// The standard signals (1 to 31) in a signal set of /proc/PID/status ("SigBlk", "SigIgn"); the
// C library keeps two real-time signals of its own beyond them.
unsigned long long StandardSignals(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16) & 0x7fffffffULL;
  return ~0ULL;
}

bool Gone(pid_t pid) {
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

TEST(ProcessStartTest, AProgramRunsOnItsOwnWithDefaultSignalsAndIsReapedWhenItEnds) {
  // What this program blocks or ignores is not the started program's business.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  const auto sleeper = StartProcess("/bin/sleep", {"0.5"});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(sleeper);
  EXPECT_FALSE(sleeper->WaitForEnd(std::chrono::milliseconds(50)));
  EXPECT_EQ(::getsid(sleeper->pid()), sleeper->pid());  // a session of its own
  EXPECT_EQ(StandardSignals(sleeper->pid(), "SigBlk"), 0u);
  EXPECT_EQ(StandardSignals(sleeper->pid(), "SigIgn"), 0u);
  EXPECT_TRUE(sleeper->WaitForEnd(std::chrono::milliseconds(5000)));
  EXPECT_TRUE(Gone(sleeper->pid()));

  // The arguments arrive one by one, as given; the program's end is seen, and it is reaped.
  const auto shell =
      StartProcess("/bin/sh", {"-c", "test \"$1\" = 'a b' && test \"$2\" = '' && exit 3", "sh", "a b", ""});
  ASSERT_TRUE(shell);
  EXPECT_TRUE(shell->WaitForEnd(std::chrono::milliseconds(5000)));
  EXPECT_TRUE(Gone(shell->pid()));

  EXPECT_FALSE(StartProcess("/nonexistent/program", {}));
}

}  // namespace
}  // namespace quarvel
