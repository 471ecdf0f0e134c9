#pragma once
// The lock that guards state shared between threads, in a form Clang's thread-safety analysis
// checks: Mutex is the lock, MutexLock holds it for a scope, CondVar waits on it. A class names
// its lock in its header and marks each shared member GUARDED_BY it (common/thread_annotations.h).
// Thread-safe, as locks are; a CondVar is waited on with its one Mutex held.

#include "common/thread_annotations.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vp {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }

  private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds mutex from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() RELEASE() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& m_mutex;
};

// Waits for a change of state guarded by mutex. A wait gives mutex back while it sleeps and holds
// it again when it returns; it may return without a notice, so callers wait in a loop on the
// condition they need.
class CondVar {
  public:
    void Wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        m_cv.wait(lock);
        lock.release();
    }
    // False when deadline passed.
    bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        const bool notified = m_cv.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return notified;
    }
    void NotifyOne() { m_cv.notify_one(); }
    void NotifyAll() { m_cv.notify_all(); }

  private:
    std::condition_variable m_cv;
};

} // namespace vp
