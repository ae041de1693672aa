// Hands a packet that uses a compression method libarchive cannot read
// (Deflate64, shrink, reduce, implode) to Info-ZIP unzip, when it is installed.
// unzip gets a private copy of the already opened file under a fixed plain
// name, so nothing in the packet's own name can be read as a pattern or an
// option; it gets no terminal to prompt on and a password nobody chose. The
// copy and its folder are gone when the call returns, on every path.
#pragma once

#include <optional>

#include "tester/verdict.h"

namespace tester {

// unzip's verdict on the regular file open at `fd`: kSound for its status 0,
// kDamaged with its status for a damaged archive, kCannotJudge when it could
// not judge either (an unsupported method or an encrypted member),
// kCancelled when `cancel` answers true: it is asked while the copy is made
// and every 50 ms while unzip runs, and unzip is then ended (SIGTERM, SIGKILL
// after a few seconds). Nothing when unzip is not installed or the copy cannot
// be made.
std::optional<Verdict> JudgeWithUnzip(int fd, const CancelCheck& cancel);

}  // namespace tester
