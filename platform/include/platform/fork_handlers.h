// Handlers around a fork() of the process. A forked child holds only the
// thread that forked: a lock another thread held at that moment stays held,
// and a worker thread the library started is not there to be waited for.
//   prepare  runs in the forking thread before the fork (take the locks the
//            child will need, in lock order)
//   parent   runs in the parent after the fork (release them)
//   child    runs in the child after the fork (release them, leave the
//            parent's threads behind)
// Windows has no fork: nothing is registered there.
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace platform {

inline void RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
#if defined(_WIN32)
  (void)prepare;
  (void)parent;
  (void)child;
#else
  pthread_atfork(prepare, parent, child);
#endif
}

}  // namespace platform
