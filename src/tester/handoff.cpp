#include "tester/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spawn/spawn.h"
#include "tester/outside_verdicts.h"

extern char** environ;

namespace tester {

namespace {

bool Cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

// A folder for the copy whose path the testers take literally: $TMPDIR when it is
// absolute and free of wildcard characters, else /tmp.
std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' && std::strpbrk(tmpdir, "*?[]\\") == nullptr) return tmpdir;
  return "/tmp";
}

// A private folder and the copy in it, both gone when this ends.
class PrivateCopy {
 public:
  PrivateCopy() {
    std::string pattern = TemporaryBase() + "/mervanik-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
  }
  ~PrivateCopy() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // Copies the open file; false when the copy fails or is cancelled.
  bool CopyFrom(int fd, const char* name, const CancelCheck& cancel) {
    if (dir_.empty()) return false;
    file_ = dir_ + "/" + name;
    const int out = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      file_.clear();
      return false;
    }
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    bool ok = true;
    for (;;) {
      if (Cancelled(cancel)) {
        ok = false;
        break;
      }
      const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
      offset += n;
    }
    return close(out) == 0 && ok;
  }

  const std::string& file() const { return file_; }

 private:
  std::string dir_;
  std::string file_;
};

std::string UnusablePassword() {
  unsigned char random[16] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, random, sizeof random) < 0) random[0] = 0;
    close(fd);
  }
  std::string password = "mervanik-";
  for (const unsigned char b : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    password += hex;
  }
  return password + "-" + std::to_string(getpid());
}

// The process's environment without the variables the testers take options
// from, and in the C locale, whose words the reports are read in.
std::vector<std::string> TesterEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const char* name : {"UNZIP=", "UNZIPOPT=", "ZIPINFO=", "ZIPINFOOPT=", "ARJ_SW=", "LC_ALL=", "LANGUAGE="}) {
      if (std::strncmp(*e, name, std::strlen(name)) == 0) dropped = true;
    }
    if (!dropped) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// How often `cancel` is asked while a tester runs.
constexpr std::chrono::milliseconds kCancelInterval{50};
// How long a tester has to end after SIGTERM before it is killed.
constexpr std::chrono::seconds kEndGrace{3};

// Hands the tester's lines, each cut to a bounded length, to `line`.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& line) : line_(line) {}
  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        line_(pending_);
        pending_.clear();
      } else if (pending_.size() < kLongestLine) {
        pending_.push_back(c);
      }
    }
  }
  void Finish() {
    if (!pending_.empty()) line_(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kLongestLine = 4096;
  const std::function<void(std::string_view)>& line_;
  std::string pending_;
};

// Runs the tester with `words`, its standard output and error given line by
// line to `line`: its exit status, or -1 when it did not run to one or was
// cancelled (`cancel` is asked while it runs; it is then ended). Nothing when
// the program is not installed.
std::optional<int> RunTester(std::vector<std::string> words, const CancelCheck& cancel,
                             const std::function<void(std::string_view)>& line) {
  spawn::Request request{
      std::move(words), {spawn::kNullDevice, spawn::kCaptured, spawn::kCaptured}, TesterEnvironment()};
  spawn::Started started = spawn::Start(request);
  if (started.failure == spawn::StartFailure::kNotFound) return std::nullopt;
  if (started.failure != spawn::StartFailure::kNone) return -1;

  LineSplitter lines(line);
  spawn::WaitOptions options;
  options.cancelled = [&cancel] { return Cancelled(cancel); };
  options.check_every = kCancelInterval;
  options.grace = kEndGrace;
  options.output = [&lines](std::string_view bytes) { lines.Feed(bytes); };
  const spawn::Ending end = spawn::Wait(started.child, options);
  if (end.how == spawn::End::kCancelled) return -1;
  lines.Finish();
  return end.how == spawn::End::kExited ? end.code : -1;
}

// The fixed name of the copy a tester gets; null when there is no such tester.
const char* CopyName(Handoff tester) {
  switch (tester) {
    case Handoff::kUnzip: return "packet.zip";
    case Handoff::kArj: return "packet.arj";
    case Handoff::kArc: return "packet.arc";
    case Handoff::kNone: break;
  }
  return nullptr;
}

// The commands that test `file`, the first installed one to run.
std::vector<std::vector<std::string>> TestCommands(Handoff tester, const std::string& file) {
  switch (tester) {
    case Handoff::kUnzip: return {{"unzip", "-t", "-P", UnusablePassword(), file}};
    case Handoff::kArj:
      // -+: no switches from ARJ_SW; -y: yes to every question; -i: no
      // progress indicator.
      return {{"arj", "t", "-+", "-y", "-i", file}};
    case Handoff::kArc: return {{"nomarch", "-t", file}, {"arc", "t", file}};
    case Handoff::kNone: break;
  }
  return {};
}

std::optional<Verdict> Judge(Handoff tester, int fd, const std::string& otherwise, const CancelCheck& cancel) {
  const char* copy_name = CopyName(tester);
  if (copy_name == nullptr) return std::nullopt;
  PrivateCopy copy;
  if (!copy.CopyFrom(fd, copy_name, cancel)) {
    if (Cancelled(cancel)) return Interrupted();
    return std::nullopt;
  }
  const std::string& file = copy.file();
  if (tester == Handoff::kUnzip) {
    // A wrong password passes unzip's check of an encrypted member one time
    // in 256, and the member would then look damaged: the listing finds
    // encrypted members first.
    bool encrypted = false;
    const std::optional<int> listed = RunTester({"unzip", "-Z", file}, cancel, [&](std::string_view line) {
      if (OutsideReport::ListingShowsEncryption(line)) encrypted = true;
    });
    if (Cancelled(cancel)) return Interrupted();
    if (!listed) return std::nullopt;
    if (encrypted) return CannotJudge(reason::kEncrypted);
  }
  OutsideReport report(tester);
  std::optional<int> status;
  for (std::vector<std::string>& words : TestCommands(tester, file)) {
    status = RunTester(std::move(words), cancel, [&](std::string_view line) { report.Line(line); });
    if (status || Cancelled(cancel)) break;
  }
  if (Cancelled(cancel)) return Interrupted();
  if (!status) return std::nullopt;
  return report.Judge(*status, otherwise);
}

}  // namespace

std::optional<Verdict> JudgeOutside(Handoff tester, int fd, const std::string& otherwise, const CancelCheck& cancel) {
  try {
    return Judge(tester, fd, otherwise, cancel);
  } catch (const std::bad_alloc&) {
    return CannotJudge(reason::kOutOfMemory);
  }
}

}  // namespace tester
