#pragma once
// A guard for tests of calls that must never block: should the guarded scope
// still run after its time limit, the test program says what hung and ends,
// so that a regression fails instead of hanging the suite.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class HangGuard {
 public:
  HangGuard(std::string What, std::chrono::seconds Limit = std::chrono::seconds(20))
      : FWhat(std::move(What)), FThread([this, Limit] {
          std::unique_lock<std::mutex> lock(FMutex);
          if (!FDone.wait_for(lock, Limit, [this] { return FOver; })) {
            std::fprintf(stderr, "HangGuard: %s still blocks after %lld seconds\n", FWhat.c_str(),
                         static_cast<long long>(Limit.count()));
            std::fflush(stderr);
            std::_Exit(124);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FOver = true;
    }
    FDone.notify_all();
    FThread.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string FWhat;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FOver = false;
  std::thread FThread;
};

}  // namespace testsupport
