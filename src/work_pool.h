// A fixed set of worker threads that run numbered jobs: the caller hands
// jobs over in any order and waits for each one it needs, while the
// workers run them side by side. A caller that has to wait runs the
// queued jobs itself meanwhile, as one more worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace orvtessel {

class WorkPool {
public:
    // run(worker, job) runs job `job` on worker `worker`: 0 to nWorkers-1
    // for the pool's threads, nWorkers for the caller of waitFor.
    WorkPool(int nWorkers, std::function<void(int, std::size_t)> run);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void submit(std::size_t job);

    // Returns once the job has run, running queued jobs on this thread
    // while it is not; an exception a job threw is thrown here.
    void waitFor(std::size_t job);

private:
    void work(int worker);
    // Runs `job` on `worker` and marks it done; the mutex is not held.
    void runJob(int worker, std::size_t job);

    std::function<void(int, std::size_t)> run_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    std::deque<std::size_t> queue_;
    std::unordered_set<std::size_t> done_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The number of cores this process may run on (at least 1).
int availableCores();

}  // namespace orvtessel
