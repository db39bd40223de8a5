/*
 * Calls the function on a new pthread with the requested stack size and joins it before returning,
 * so the borrowed reference to the function stays valid for the whole run.
 */
#include "app/big_stack.h"

#include <pthread.h>

namespace app {

namespace {
void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

bool run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // A stack size the system rejects skips the creation, and fn has not run when the result is
  // false.
  const bool made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                    pthread_create(&thread, &attr, &trampoline, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace app
