// The lock of an outside library whose set-up rewrites tables that all its
// streams read while they decode: set-ups take it alone (lock), decodes
// together (lock_shared), through std::unique_lock and std::shared_lock. A
// set-up that waits holds new decodes off, so that streams which decode
// without a pause cannot keep an open waiting for good. Not recursive.
#ifndef COMMON_LOCKS_LIBRARY_LOCK_H
#define COMMON_LOCKS_LIBRARY_LOCK_H

#include <pthread.h>

namespace zb::locks {

class LibraryLock {
public:
    LibraryLock() = default;
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    ~LibraryLock() { pthread_rwlock_destroy(&lock_); }

    void lock() { pthread_rwlock_wrlock(&lock_); }
    bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    // Set up without a call, so that a lock at namespace scope is ready
    // before any constructor of the plug-in's runs.
    pthread_rwlock_t lock_ = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
};

}  // namespace zb::locks

#endif
