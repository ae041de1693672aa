// A thread for work that must never take a signal meant for the process: it
// starts with every signal blocked, so that a break or a stop reaches the
// thread that runs the console and the run.
#pragma once

#include <functional>
#include <thread>

namespace tester {

// Throws std::system_error when no thread can be started.
std::thread StartWorkerThread(std::function<void()> work);

}  // namespace tester
