// The one thread on which the app runs the host. The host and the platform below it keep state
// per thread (the current machine's connections, the acting user, COM, the last error) and
// tidy it when a thread ends; PAPPL runs every job on a thread of its own that ends with the job,
// so a job's tidying could meet the next job's work. Every job's host work goes to this thread
// instead, one task at a time, and the job's thread waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace qv::app {

class HostThread {
 public:
  // Runs task on the host's thread and waits for it; an exception it throws is thrown here.
  void Run(std::function<void()> task) {
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        std::thread([this] { Serve(); }).detach();  // lives as long as the process
        started_ = true;
      }
      tasks_.push_back(std::move(packaged));
    }
    ready_.notify_one();
    done.get();
  }

 private:
  void Serve() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> tasks_;
  bool started_ = false;
};

}  // namespace qv::app
