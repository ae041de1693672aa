#include "tester/tester_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace tester {
namespace {

using namespace std::chrono_literals;

FileStamp Stamp(uint64_t inode, int64_t modified = 1) { return FileStamp{1, inode, 100, modified, modified}; }

Verdict Sound() { return {Outcome::kSound, 0, "", Handoff::kNone, 0}; }
Verdict Damaged(int code) { return {Outcome::kDamaged, code, "", Handoff::kNone, 0}; }
Verdict TooLargeBeside() {
  Verdict verdict{Outcome::kCannotJudge, 0, reason::kTooLarge, Handoff::kNone, 0};
  verdict.by_memory = true;
  return verdict;
}

// Files as the pool's tests see them: what a worker finds at a path, and the
// file the run holds open at a descriptor. Counts every test and how many ran
// at once; a worker's test can be held until released or cancelled.
class FakeFiles {
 public:
  void Put(const std::string& path, Verdict verdict, FileStamp stamp) {
    std::lock_guard lock(mutex_);
    at_path_[path] = {std::move(verdict), stamp};
  }
  void Open(int fd, FileStamp stamp, Verdict here) {
    std::lock_guard lock(mutex_);
    open_[fd] = {std::move(here), stamp};
  }
  void HoldWorkers() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void ReleaseWorkers() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Waits until `count` worker tests are under way at once.
  bool AwaitTesting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return testing_ >= count; });
  }
  bool AwaitTestedAhead(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return tested_ahead_.size() >= count; });
  }

  TesterPool::Tests Tests() {
    TesterPool::Tests tests;
    tests.ahead = [this](const std::string& path, const CancelCheck& cancel) {
      std::unique_lock lock(mutex_);
      ++testing_;
      most_testing_ = std::max(most_testing_, testing_);
      started_ahead_.push_back(path);
      changed_.notify_all();
      StampedVerdict result;
      while (hold_ && !cancel()) changed_.wait_for(lock, 1ms);
      if (cancel()) {
        result.verdict = {Outcome::kCancelled, 0, reason::kInterrupted, Handoff::kNone, 0};
        ++cancelled_;
      } else {
        result = {at_path_.at(path).first, at_path_.at(path).second};
        tested_ahead_.push_back(path);
      }
      --testing_;
      changed_.notify_all();
      return result;
    };
    tests.here = [this](int fd, const CancelCheck&) {
      std::lock_guard lock(mutex_);
      tested_here_.push_back(fd);
      return open_.at(fd).first;
    };
    tests.alone = [this](int fd, const CancelCheck&) {
      std::lock_guard lock(mutex_);
      tested_alone_.push_back(fd);
      testing_when_alone_ = std::max(testing_when_alone_, testing_);
      return open_.at(fd).first.by_memory ? Sound() : open_.at(fd).first;
    };
    tests.stamp = [this](int fd) -> std::optional<FileStamp> {
      std::lock_guard lock(mutex_);
      return open_.at(fd).second;
    };
    return tests;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::pair<Verdict, FileStamp>> at_path_;
  std::map<int, std::pair<Verdict, FileStamp>> open_;
  bool hold_ = false;
  int testing_ = 0;
  int most_testing_ = 0;
  int cancelled_ = 0;
  int testing_when_alone_ = 0;
  std::vector<std::string> started_ahead_;
  std::vector<std::string> tested_ahead_;
  std::vector<int> tested_here_;
  std::vector<int> tested_alone_;
};

// Packets P0..P(n-1) at paths /p/Pi: the workers find Pi sound, the run's
// descriptor i holds the same file, which the run's own test finds `here`.
void Packets(FakeFiles& files, int count, const Verdict& here = Damaged(3)) {
  for (int i = 0; i < count; ++i) {
    files.Put("/p/P" + std::to_string(i), Sound(), Stamp(static_cast<uint64_t>(i)));
    files.Open(i, Stamp(static_cast<uint64_t>(i)), here);
  }
}

// The run will ask about P0..P(n-1), the files at /p/P0...
void ExpectPackets(TesterPool& pool, int count) {
  for (int i = 0; i < count; ++i) pool.Expect("P" + std::to_string(i), "/p/P" + std::to_string(i));
}

TEST(TesterPoolTest, VerdictsFoundAheadAreUsedForTheVeryFileUnchanged) {
  FakeFiles files;
  Packets(files, 6);
  // P2 was replaced after its verdict was found (another inode), P3 changed
  // in place (a later change time): the run's own test decides for both.
  files.Open(2, Stamp(99), Damaged(2));
  files.Open(3, Stamp(3, 2), Damaged(51));
  TesterPool pool(2, 6, {}, files.Tests());
  for (int i = 0; i < 6; ++i) pool.Expect("C:\\Q\\P" + std::to_string(i), "/p/P" + std::to_string(i));
  ASSERT_TRUE(files.AwaitTestedAhead(6));

  const int expected_codes[] = {0, 0, 2, 51, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const Verdict verdict = pool.Judge("C:\\Q\\P" + std::to_string(i), i, {});
    EXPECT_EQ(verdict.exit_code, expected_codes[i]) << "P" << i;
  }
  EXPECT_EQ(files.tested_here_, (std::vector<int>{2, 3}));
  EXPECT_EQ(pool.counts().used_ahead, 4u);
}

TEST(TesterPoolTest, KeysNotExpectedOrPassedAreTestedByTheRun) {
  FakeFiles files;
  Packets(files, 4);
  files.HoldWorkers();
  TesterPool pool(1, 8, {}, files.Tests());
  ExpectPackets(pool, 4);
  ASSERT_TRUE(files.AwaitTesting(1));
  // P0 is in a worker's hands; P2 not yet taken: the run tests it itself and
  // no worker does later. A key never expected is tested by the run.
  EXPECT_EQ(pool.Judge("P2", 2, {}).exit_code, 3);
  EXPECT_EQ(pool.Judge("OTHER", 1, {}).exit_code, 3);
  files.ReleaseWorkers();
  ASSERT_TRUE(files.AwaitTestedAhead(2));  // P0, then P3
  EXPECT_EQ(pool.Judge("P3", 3, {}).exit_code, 0);
  std::lock_guard lock(files.mutex_);
  EXPECT_EQ(std::count(files.started_ahead_.begin(), files.started_ahead_.end(), "/p/P2"), 0);
  EXPECT_EQ(files.tested_here_, (std::vector<int>{2, 1}));
}

TEST(TesterPoolTest, WorksNoFurtherAheadThanItsBound) {
  FakeFiles files;
  Packets(files, 20, Sound());
  TesterPool pool(4, 3, {}, files.Tests());
  ExpectPackets(pool, 20);
  ASSERT_TRUE(files.AwaitTestedAhead(3));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(files.mutex_);
    EXPECT_EQ(files.started_ahead_.size(), 3u) << "three ahead of a run that has asked for nothing";
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.Judge("P" + std::to_string(i), i, {}).outcome, Outcome::kSound);
  std::lock_guard lock(files.mutex_);
  EXPECT_LE(files.most_testing_, 3);
  EXPECT_GT(pool.counts().used_ahead, 2u);
}

TEST(TesterPoolTest, AStopEndsEveryTestInFlightAndNoneIsUsed) {
  FakeFiles files;
  Packets(files, 8);
  files.HoldWorkers();
  std::atomic<bool> stopped = false;
  TesterPool pool(
      4, 8, [&] { return stopped.load(); }, files.Tests());
  ExpectPackets(pool, 8);
  ASSERT_TRUE(files.AwaitTesting(4));
  stopped = true;
  // The run, asking now, waits for nothing: the worker's test ends cancelled
  // and the run's own test, cancelled as well, is what answers.
  const Verdict first = pool.Judge("P0", 0, [] { return true; });
  EXPECT_NE(first.outcome, Outcome::kSound);
  std::unique_lock lock(files.mutex_);
  ASSERT_TRUE(files.changed_.wait_for(lock, 10s, [&] { return files.testing_ == 0; }));
  EXPECT_EQ(files.cancelled_, 4);
  EXPECT_EQ(files.started_ahead_.size(), 4u) << "nothing started after the stop";
}

TEST(TesterPoolTest, AVerdictOfTheSharedMemoryIsFoundAgainAlone) {
  FakeFiles files;
  Packets(files, 6);
  files.Put("/p/P1", TooLargeBeside(), Stamp(1));
  files.Open(1, Stamp(1), TooLargeBeside());
  TesterPool pool(2, 6, {}, files.Tests());
  ExpectPackets(pool, 6);
  ASSERT_TRUE(files.AwaitTestedAhead(6));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pool.Judge("P" + std::to_string(i), i, {}).outcome, Outcome::kSound) << i;
  std::lock_guard lock(files.mutex_);
  EXPECT_EQ(files.tested_alone_, (std::vector<int>{1}));
  EXPECT_EQ(files.testing_when_alone_, 0) << "a worker tested beside the test alone";
}

TEST(TesterPoolTest, DestroyedWithWorkInFlightItEndsIt) {
  FakeFiles files;
  Packets(files, 4);
  files.HoldWorkers();
  {
    TesterPool pool(2, 4, {}, files.Tests());
    ExpectPackets(pool, 4);
    ASSERT_TRUE(files.AwaitTesting(2));
  }
  std::lock_guard lock(files.mutex_);
  EXPECT_EQ(files.cancelled_, 2);
}

// The real tests over real files: a packet found sound ahead and then
// rewritten in place, same size and the same time of last modification put
// back, is judged again, damaged; one left alone keeps its verdict.
TEST(TesterPoolTest, ARealPacketRewrittenAfterItsVerdictIsJudgedAgain) {
  const testkit::TempDir dir;
  const std::string sound = testkit::DeflatedZip(testkit::SoundPacket());
  const std::string damaged = testkit::DamageMemberData(sound);
  ASSERT_EQ(damaged.size(), sound.size());
  const std::string kept = dir.Write("KEPT.QWK", sound);
  const std::string rewritten = dir.Write("REWRITE.QWK", sound);

  TesterPool pool(2, 4, {});
  pool.Expect("KEPT.QWK", kept);
  pool.Expect("REWRITE.QWK", rewritten);
  for (int i = 0; i < 1000 && pool.counts().found_ahead < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pool.counts().found_ahead, 2u);

  struct stat before {};
  ASSERT_EQ(stat(rewritten.c_str(), &before), 0);
  dir.Write("REWRITE.QWK", damaged);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, rewritten.c_str(), times, 0), 0);

  for (const auto& [key, path, outcome] :
       {std::tuple{"KEPT.QWK", kept, Outcome::kSound}, std::tuple{"REWRITE.QWK", rewritten, Outcome::kDamaged}}) {
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pool.Judge(key, fd, {}).outcome, outcome) << key;
    close(fd);
  }
  EXPECT_EQ(pool.counts().used_ahead, 1u);
}

}  // namespace
}  // namespace tester
