#include "host/win32/win32_ole.h"

#include <windows.h>

#include <ole2.h>

namespace quarvel::win32 {
namespace {
bool started = false;
bool failed = false;
}  // namespace

bool UseOle() {
  if (!started && !failed) {
    // S_FALSE when the thread has it already: that counts as started too, and is ended as well.
    started = SUCCEEDED(OleInitialize(nullptr));
    failed = !started;
  }
  return started;
}

void EndOle() {
  if (started) OleUninitialize();
  started = false;
}

}  // namespace quarvel::win32
