// A pool of testers that judge packets ahead of the one the run is at. The
// run names the packets it will ask about, in its order (Expect); workers open
// each by its host path and test it, never more than `most_ahead` packets past
// the last one asked about, each file open only while it is tested.
//
// Asked about a packet (Judge, on the run's own thread), the pool answers with
// the verdict found ahead only when the file open at the caller's descriptor
// is the very file that verdict was found for, unchanged since (FileStamp);
// otherwise, or when no worker has taken the packet yet, it tests that
// descriptor itself. A verdict that the memory of the whole process decided
// (Verdict::by_memory, or out of memory) is found again alone, every worker
// held back meanwhile: the run's verdicts are those of a run of one tester.
// A cancel (the `stopped` check, or destruction) ends every test in
// flight at once; workers start nothing more. Expect and Judge belong to the
// run: one thread calls both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tester/packet_tester.h"
#include "tester/verdict.h"

namespace tester {

class TesterPool {
 public:
  // The tests the pool runs; the defaults are the real ones (packet_tester.h).
  struct Tests {
    // On a worker: the file at `path`, tested beside others.
    std::function<StampedVerdict(const std::string& path, const CancelCheck& cancel)> ahead;
    // On the run's thread: the file open at `fd`, tested while workers may run.
    std::function<Verdict(int fd, const CancelCheck& cancel)> here;
    // On the run's thread: the file open at `fd` tested with no worker running.
    std::function<Verdict(int fd, const CancelCheck& cancel)> alone;
    std::function<std::optional<FileStamp>(int fd)> stamp;
  };
  static Tests RealTests();

  // What the pool did, for tests and diagnostics.
  struct Counts {
    uint64_t found_ahead = 0;  // verdicts found by workers, whether used or not
    uint64_t used_ahead = 0;   // verdicts found ahead that were handed out
    uint64_t tested_here = 0;  // tests run on the run's thread, alone ones included
    uint64_t tested_alone = 0;
  };

  // `workers` threads (started with the first Expect), at most `most_ahead`
  // packets ahead. `stopped` is asked by the workers between reads, from their
  // own threads: it must be safe to call from any thread.
  TesterPool(int workers, size_t most_ahead, std::function<bool()> stopped, Tests tests = RealTests());
  ~TesterPool();
  TesterPool(const TesterPool&) = delete;
  TesterPool& operator=(const TesterPool&) = delete;

  // The run will ask about `key` (in the order of these calls), the file at
  // host path `path`.
  void Expect(const std::string& key, const std::string& path);

  // The verdict on the file open at `fd`, which the run means by `key`.
  // `cancel` is asked while the run waits or tests, on its own thread.
  Verdict Judge(const std::string& key, int fd, const CancelCheck& cancel);

  Counts counts() const;

 private:
  // Ends every test in flight and starts no more.
  void Stop();

  enum class State : uint8_t { kWaiting, kTesting, kDone, kGone };
  // The key's and the path's words before the name they end in alike: a run
  // of packets shares one, so that a job of a short name holds nothing on the
  // heap, and a long listing costs little memory.
  struct Folder {
    std::string key;
    std::string path;
  };
  struct Job {
    uint32_t folder;
    State state = State::kWaiting;
    std::string name;
  };
  bool KeyIs(const Job& job, const std::string& key) const;
  std::string PathOf(const Job& job) const;
  StampedVerdict& ResultOf(size_t index) { return results_[index % most_ahead_]; }

  void Work();
  // How many jobs workers may start now, within the window.
  size_t Room();
  bool WorkToStart();
  void WakeWorkers();
  bool Cancelled() const;
  Verdict TestHere(int fd, const CancelCheck& cancel);
  Verdict TestAlone(int fd, const CancelCheck& cancel);
  // Waits on `done_` for a short while, then asks `cancel` unlocked: true when it answered true.
  bool WaitOrCancel(std::unique_lock<std::mutex>& lock, const CancelCheck& cancel);

  const int workers_wanted_;
  const size_t most_ahead_;
  const std::function<bool()> stopped_;
  const Tests tests_;

  mutable std::mutex mutex_;
  std::condition_variable work_;  // workers wait here for work
  std::condition_variable done_;  // the run waits here for a test's end
  std::vector<Folder> folders_;
  std::vector<Job> jobs_;
  // A done job's verdict, at its index modulo most_ahead_: jobs not passed by
  // the run lie within one window, so no two of them share a place.
  std::vector<StampedVerdict> results_;
  size_t cursor_ = 0;  // the first job the run has not asked about
  size_t next_ = 0;    // the next job for a worker
  int testing_ = 0;    // workers testing now
  int idle_ = 0;       // workers waiting for work
  bool alone_ = false;
  std::atomic<bool> stopping_ = false;
  Counts counts_;
  std::vector<std::thread> threads_;
};

}  // namespace tester
