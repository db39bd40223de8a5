#pragma once
// Runs a function to completion on a thread of its own with a large stack, and waits for it.

#include <cstddef>
#include <functional>

namespace app {

// Returns false when the thread cannot be created.
bool run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace app
