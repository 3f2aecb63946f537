#pragma once
// Starting other programs (the browser, above all). The program is started with posix_spawn,
// which does not copy this process's memory map as fork does: with the web engine loaded that
// copy alone took several milliseconds for each page opened.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

class StartedProcess {
 public:
  struct State;
  explicit StartedProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}
  pid_t pid() const { return pid_; }
  // Waits until the program has ended, at most the time given; true when it has. The process is
  // reaped whenever it ends, also long after any wait.
  bool WaitForEnd(std::chrono::milliseconds limit) const;
  void WaitForEnd() const;

 private:
  pid_t pid_;
  std::shared_ptr<State> state_;
};

// Starts the program (a path) with the arguments, in a session of its own and with every signal
// at its default, as a program detached from this one; nothing when it cannot be started.
std::optional<StartedProcess> StartProcess(const std::string& program,
                                           const std::vector<std::string>& arguments);

}  // namespace quarvel
