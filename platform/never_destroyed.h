// A table of the platform's that outlives every thread that may reach it:
// built in static storage at load without allocating (an empty standard
// container allocates nothing, so a process short of memory still starts),
// and never destroyed, so that an engine module left running finds it up to
// the process's exit and what it holds stays reachable.
#ifndef PLATFORM_NEVER_DESTROYED_H
#define PLATFORM_NEVER_DESTROYED_H

#include <new>

namespace zb::platform {

template <typename T>
class NeverDestroyed {
public:
    NeverDestroyed() { new (storage_) T(); }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &operator*() { return *std::launder(reinterpret_cast<T *>(storage_)); }
    T *operator->() { return &**this; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace zb::platform

#endif
