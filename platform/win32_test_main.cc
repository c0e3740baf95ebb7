// The unit tests' entry on Windows. GoogleTest keeps its per-thread values there
// with a watcher thread for each thread that has one, and Wine now and then
// crashes while a process with a second thread ends. So the tests run on a
// thread of their own, and the process ends only when every other thread,
// the watchers included, has ended with that thread.
#include <gtest/gtest.h>
// tlhelp32.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <thread>

namespace {

int other_threads_of_this_process() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD process = ::GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process) ++count;
  }
  ::CloseHandle(snapshot);
  return count - 1;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  std::thread tests([&status] { status = RUN_ALL_TESTS(); });
  tests.join();
  // A watcher ends right after the thread it watches; give them a few seconds.
  for (int wait = 0; wait < 500 && other_threads_of_this_process() > 0; ++wait) ::Sleep(10);
  return status;
}
