#include "host/qt/process_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace quarvel {

struct StartedProcess::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

bool StartedProcess::WaitForEnd(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [this] { return state_->ended; });
}

void StartedProcess::WaitForEnd() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->ended; });
}

namespace {

void Reap(pid_t pid, StartedProcess::State& state) {
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  std::lock_guard lock(state.mutex);
  state.ended = true;
  state.changed.notify_all();
}

}  // namespace

std::optional<StartedProcess> StartProcess(const std::string& program,
                                           const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return std::nullopt;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;

  // The started program stays this one's child until it ends; a thread of its own waits for
  // that, so that it never lingers as a zombie, however long it runs.
  auto state = std::make_shared<StartedProcess::State>();
  try {
    std::thread([pid, state] { Reap(pid, *state); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: nobody watches for the end, so nobody waits for it either (the
    // program then stays a zombie from its end until this one's).
    state->ended = true;
  }
  return StartedProcess(pid, std::move(state));
}

}  // namespace quarvel
