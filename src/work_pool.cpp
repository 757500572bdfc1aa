/*
 * Runs numbered jobs on a fixed set of threads. waitFor lets the caller help: it takes queued jobs
 * and runs them on its own thread under index workers_.size(), so run_ sees indexes from 0 to the
 * worker count. Finished job numbers collect in done_, and waitFor erases a number once it has
 * seen it. The first exception any job throws is kept and rethrown by every later waitFor.
 */
#include "work_pool.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace orvtessel {

WorkPool::WorkPool(int nWorkers, std::function<void(int, std::size_t)> run) : run_(std::move(run)) {
    workers_.reserve(static_cast<std::size_t>(nWorkers));
    for (int i = 0; i < nWorkers; ++i) {
        try {
            // When a thread cannot be created the pool stops with the workers made so far,
            // possibly none.
            workers_.emplace_back([this, i]() { work(i); });
        } catch (...) {
            // The system gives no more threads: the caller of waitFor runs
            // the jobs the workers there are leave.
            break;
        }
    }
}

WorkPool::~WorkPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped; join still waits for jobs already running.
        queue_.clear();
    }
    jobReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkPool::submit(std::size_t job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
    }
    jobReady_.notify_one();
}

void WorkPool::waitFor(std::size_t job) {
    const int caller = static_cast<int>(workers_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (failure_ != nullptr) std::rethrow_exception(failure_);
        if (done_.count(job) != 0) break;
        if (queue_.empty()) {
            // No queued job to help with: sleep until some job finishes, then check again.
            jobDone_.wait(lock);
            continue;
        }
        const std::size_t next = queue_.front();
        queue_.pop_front();
        // The lock is released while the job runs, so workers can take jobs and report theirs
        // meanwhile.
        lock.unlock();
        runJob(caller, next);
        lock.lock();
    }
    done_.erase(job);
}

void WorkPool::work(int worker) {
    for (;;) {
        std::size_t job = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobReady_.wait(lock, [&]() { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.front();
            queue_.pop_front();
        }
        runJob(worker, job);
    }
}

void WorkPool::runJob(int worker, std::size_t job) {
    try {
        run_(worker, job);
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_ == nullptr) failure_ = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            done_.insert(job);
        } catch (...) {
            // Out of memory: the caller of waitFor gets it.
            if (failure_ == nullptr) failure_ = std::current_exception();
        }
    }
    // notify_all, since several callers may each wait for a different job.
    jobDone_.notify_all();
}

int availableCores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    // The cores this process may run on, which can be fewer than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace orvtessel
