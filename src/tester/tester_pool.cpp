#include "tester/tester_pool.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>
#include <utility>

#include "tester/worker_thread.h"

namespace tester {

namespace {

// The working memory one test may take while others run beside it: well
// within the run's budget for the number of testers a machine has.
constexpr uint64_t kMostInCompany = uint64_t{4} << 20;

// How long the run waits for a worker between two looks at its own cancel check.
constexpr std::chrono::milliseconds kCancelCheck{50};

// The memory the whole process held or could get decided it: alone, the
// packet may yet be judged.
bool DecidedByMemory(const Verdict& verdict) {
  return verdict.outcome == Outcome::kCannotJudge && (verdict.by_memory || verdict.reason == reason::kOutOfMemory);
}

}  // namespace

TesterPool::Tests TesterPool::RealTests() {
  return {
      [](const std::string& path, const CancelCheck& cancel) { return TestFileAhead(path, cancel, kMostInCompany); },
      [](int fd, const CancelCheck& cancel) { return TestOpenFile(fd, cancel, kMostInCompany); },
      [](int fd, const CancelCheck& cancel) { return TestOpenFile(fd, cancel); }, [](int fd) { return StampOf(fd); }};
}

TesterPool::TesterPool(int workers, size_t most_ahead, std::function<bool()> stopped, Tests tests)
    : workers_wanted_(workers),
      most_ahead_(std::max<size_t>(most_ahead, 1)),
      stopped_(std::move(stopped)),
      tests_(std::move(tests)),
      results_(most_ahead_) {}

TesterPool::~TesterPool() {
  Stop();
  for (std::thread& thread : threads_) thread.join();
}

void TesterPool::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  done_.notify_all();
}

bool TesterPool::KeyIs(const Job& job, const std::string& key) const {
  const std::string& folder = folders_[job.folder].key;
  return key.size() == folder.size() + job.name.size() && key.compare(0, folder.size(), folder) == 0 &&
         key.compare(folder.size(), std::string::npos, job.name) == 0;
}

std::string TesterPool::PathOf(const Job& job) const { return folders_[job.folder].path + job.name; }

bool TesterPool::Cancelled() const { return stopping_ || (stopped_ && stopped_()); }

void TesterPool::Expect(const std::string& key, const std::string& path) {
  std::lock_guard lock(mutex_);
  // The name both end in, up to a separator of either kind.
  size_t name_length = 0;
  while (name_length < key.size() && name_length < path.size()) {
    const char c = key[key.size() - 1 - name_length];
    if (c == '/' || c == '\\' || c != path[path.size() - 1 - name_length]) break;
    ++name_length;
  }
  const std::string_view key_folder = std::string_view(key).substr(0, key.size() - name_length);
  const std::string_view path_folder = std::string_view(path).substr(0, path.size() - name_length);
  if (folders_.empty() || folders_.back().key != key_folder || folders_.back().path != path_folder) {
    folders_.push_back(Folder{std::string(key_folder), std::string(path_folder)});
  }
  jobs_.push_back(
      Job{static_cast<uint32_t>(folders_.size() - 1), State::kWaiting, key.substr(key.size() - name_length)});
  if (threads_.empty() && !stopping_) {
    // Fewer threads than asked for, or none, only leave more to test in-line.
    try {
      for (int i = 0; i < workers_wanted_; ++i) threads_.push_back(StartWorkerThread([this] { Work(); }));
    } catch (const std::system_error&) {}
  }
  // Past the window, the job waits for the run to come nearer.
  if (idle_ > 0 && jobs_.size() <= cursor_ + most_ahead_) work_.notify_one();
}

size_t TesterPool::Room() {
  if (next_ < cursor_) next_ = cursor_;
  while (next_ < jobs_.size() && jobs_[next_].state != State::kWaiting) ++next_;
  const size_t end = std::min(jobs_.size(), cursor_ + most_ahead_);
  return next_ < end ? end - next_ : 0;
}

bool TesterPool::WorkToStart() { return Room() > 0; }

void TesterPool::WakeWorkers() {
  if (idle_ == 0) return;
  // Woken for a batch rather than for every packet the run passes: a wake-up
  // costs more than a small packet's test.
  const size_t room = Room();
  if (room == 0) return;
  if (room >= (most_ahead_ + 1) / 2 || next_ + room == jobs_.size()) work_.notify_all();
}

void TesterPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return Cancelled() || (!alone_ && WorkToStart()); });
    --idle_;
    // Cancelled for good: a break ends the run's testing.
    if (Cancelled()) return;
    const size_t index = next_++;
    jobs_[index].state = State::kTesting;
    const std::string path = PathOf(jobs_[index]);
    ++testing_;
    lock.unlock();
    StampedVerdict result = tests_.ahead(path, [this] { return Cancelled(); });
    lock.lock();
    --testing_;
    // A job the run passed meanwhile is gone: its verdict is of no use.
    if (jobs_[index].state == State::kTesting) {
      ++counts_.found_ahead;
      jobs_[index].state = State::kDone;
      ResultOf(index) = std::move(result);
    }
    done_.notify_all();
  }
}

bool TesterPool::WaitOrCancel(std::unique_lock<std::mutex>& lock, const CancelCheck& cancel) {
  done_.wait_for(lock, kCancelCheck);
  if (!cancel) return false;
  lock.unlock();
  const bool cancelled = cancel();
  lock.lock();
  return cancelled;
}

Verdict TesterPool::Judge(const std::string& key, int fd, const CancelCheck& cancel) {
  std::unique_lock lock(mutex_);
  size_t index = cursor_;
  while (index < jobs_.size() && !KeyIs(jobs_[index], key)) ++index;
  if (index == jobs_.size()) {
    lock.unlock();
    return TestHere(fd, cancel);
  }
  // The run has passed every job before this one: their verdicts are dropped
  // and the workers may go further ahead.
  for (size_t passed = cursor_; passed < index; ++passed) {
    if (jobs_[passed].state == State::kDone) ResultOf(passed) = {};
    jobs_[passed].state = State::kGone;
  }
  cursor_ = index + 1;
  WakeWorkers();

  Job& job = jobs_[index];
  if (job.state == State::kWaiting) {
    job.state = State::kGone;
    lock.unlock();
    return TestHere(fd, cancel);
  }
  while (job.state == State::kTesting) {
    if (WaitOrCancel(lock, cancel)) {
      job.state = State::kGone;
      return Interrupted();
    }
  }
  const StampedVerdict found = std::move(ResultOf(index));
  job.state = State::kGone;
  ResultOf(index) = {};
  lock.unlock();

  const bool same_file = found.stamp && tests_.stamp(fd) == found.stamp;
  if (!same_file || found.verdict.outcome == Outcome::kCancelled) return TestHere(fd, cancel);
  if (DecidedByMemory(found.verdict)) return TestAlone(fd, cancel);
  lock.lock();
  ++counts_.used_ahead;
  return found.verdict;
}

Verdict TesterPool::TestHere(int fd, const CancelCheck& cancel) {
  bool alone;
  {
    std::lock_guard lock(mutex_);
    alone = threads_.empty();
    if (!alone) ++counts_.tested_here;
  }
  if (alone) return TestAlone(fd, cancel);
  const Verdict verdict = tests_.here(fd, cancel);
  if (!DecidedByMemory(verdict)) return verdict;
  return TestAlone(fd, cancel);
}

Verdict TesterPool::TestAlone(int fd, const CancelCheck& cancel) {
  std::unique_lock lock(mutex_);
  ++counts_.tested_here;
  ++counts_.tested_alone;
  alone_ = true;
  struct Release {
    TesterPool& pool;
    std::unique_lock<std::mutex>& lock;
    ~Release() {
      if (!lock.owns_lock()) lock.lock();
      pool.alone_ = false;
      pool.work_.notify_all();
    }
  } release{*this, lock};
  while (testing_ > 0) {
    if (WaitOrCancel(lock, cancel)) return Interrupted();
  }
  lock.unlock();
  return tests_.alone(fd, cancel);
}

TesterPool::Counts TesterPool::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace tester
