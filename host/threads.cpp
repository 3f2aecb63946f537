#include "host/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "host/host_services.h"

namespace quarvel {

// The end of a worker, seen by any number of waiters: a plain flag looked at every millisecond
// (a wait lasts at most as long as a fetch), with no lock that a waiter and the ending worker
// could both hold.
class WorkerThread {
 public:
  void Finish() { ended_.store(true, std::memory_order_release); }
  void WaitFor(int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!Ended() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool Ended() const { return ended_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> ended_{false};
};

std::optional<ThreadHandle> StartThread(std::function<void()> routine) {
  auto state = std::make_shared<WorkerThread>();
  try {
    // The thread keeps its own share of the state, so it may outlive every handle. It begins
    // only once it has been let go: MinGW's winpthreads can deadlock when a thread ends while it
    // is being detached (a worker whose routine returned at once hung logic tests under Wine).
    auto detached = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([state, detached, routine = std::move(routine)] {
      while (!detached->load(std::memory_order_acquire)) std::this_thread::yield();
      routine();
      state->Finish();
    });
    worker.detach();
    detached->store(true, std::memory_order_release);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return state;
}

bool WaitThread(const ThreadHandle& handle, int timeoutMs) {
  if (!handle) return false;
  handle->WaitFor(timeoutMs);
  return true;
}

bool ThreadEnded(const ThreadHandle& handle) {
  return handle && handle->Ended();
}

void CloseThreadHandle(ThreadHandle& handle) {
  handle.reset();
}

void WaitHandlingEvents(HostServices& host, const ThreadHandle& handle, int timeoutMs,
                        const std::function<bool()>& giveUp) {
  if (!handle) return;
  const long long deadline = host.SteadyClockMs() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    host.ProcessEvents();
    if (ThreadEnded(handle) || (giveUp && giveUp())) return;
    const long long left = deadline - host.SteadyClockMs();
    if (left <= 0) return;
    host.HandleEventsWhileRunning(handle, static_cast<int>(std::min<long long>(left, kEventWaitSliceMs)));
  }
}

long long HostServices::SteadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void HostServices::HandleEventsWhileRunning(const ThreadHandle& worker, int ms) {
  // Without a way to sleep until the next event, events are looked at every few milliseconds.
  ProcessEvents();
  WaitThread(worker, ms < kEventPollMs ? ms : kEventPollMs);
}

}  // namespace quarvel
