#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bridge {

// The batch workers: ordinary threads, each started for one batch, kept so that the end of the
// program can wait for every one of them.
class Workers {
  public:
    ~Workers() { wait_all(); }

    // Starts body on a new thread; a failure that escapes body is written to standard error and
    // goes no further. Throws std::system_error when no thread can be started. Any thread.
    void start(std::function<void()> body);

    // Returns once every worker started so far, and any started meanwhile, has finished. Any
    // thread but a worker's.
    void wait_all();

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace bridge
