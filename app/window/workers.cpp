/*
 * Runs each body on its own thread and keeps the thread objects until wait_all joins them.
 */
#include "app/window/workers.h"

#include <exception>
#include <iostream>

namespace bridge {

void Workers::start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([body = std::move(body)] {
        // An exception leaving a thread's function would call std::terminate.
        try {
            body();
        } catch (const std::exception& error) {
            std::cerr << "A worker ended with an unexpected failure: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "A worker ended with an unexpected failure." << std::endl;
        }
    });
}

void Workers::wait_all() {
    while (true) {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            // Joining happens outside the lock, so a running worker can still call start; the next
            // pass collects what it added.
            running.swap(threads_);
        }
        if (running.empty()) {
            return;
        }
        for (std::thread& thread : running) {
            thread.join();
        }
    }
}

}  // namespace bridge
