#pragma once
// Clang's thread-safety attributes, so that the compiler checks which lock guards which state
// (-Wthread-safety; scripts/thread-safety.sh builds with it). Other compilers see nothing.
// Mutex, MutexLock and CondVar (common/mutex.h) carry them; libstdc++'s std::mutex does not.

#if defined(__clang__)
#define VP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VP_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(x) VP_THREAD_ANNOTATION(capability(x))
// A type whose constructor takes a lock and whose destructor gives it back.
#define SCOPED_CAPABILITY VP_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define GUARDED_BY(x) VP_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) VP_THREAD_ANNOTATION(pt_guarded_by(x))
// A function that must be called with the locks held, or without them.
#define REQUIRES(...) VP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the lock, or gives it back.
#define ACQUIRE(...) VP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that checks at run time that the lock is held.
#define ASSERT_CAPABILITY(x) VP_THREAD_ANNOTATION(assert_capability(x))
// A function the analysis leaves out (say why where it is used).
#define NO_THREAD_SAFETY_ANALYSIS VP_THREAD_ANNOTATION(no_thread_safety_analysis)
