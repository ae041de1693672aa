// Hands a packet the built-in tester cannot unpack to an outside tester, when
// it is installed: Info-ZIP unzip for ZIP methods libarchive cannot read
// (Deflate64, shrink, reduce, implode), arj for ARJ, nomarch or arc for ARC
// and PAK. The tester gets a private copy of the already opened file under a
// fixed plain name, so nothing in the packet's own name can be read as a
// pattern or an option; it gets no terminal to prompt on, no options from the
// environment, and (unzip) a password nobody chose. The copy and its folder
// are gone when the call returns, on every path. Only the archive is tested:
// the QWK structure of a packet handed off is not checked.
#pragma once

#include <optional>
#include <string>

#include "tester/verdict.h"

namespace tester {

// The outside tester's verdict on the regular file open at `fd`: kSound,
// kDamaged with a code of verdict.h, kCannotJudge when it could not judge
// either (with `otherwise` as the reason when it cannot unpack the packet's
// method), kCancelled when `cancel` answers true: it is asked while the copy
// is made and every 50 ms while the tester runs, which is then ended
// (SIGTERM, SIGKILL after a few seconds). Nothing when no such tester is
// installed or the copy cannot be made.
std::optional<Verdict> JudgeOutside(Handoff tester, int fd, const std::string& otherwise, const CancelCheck& cancel);

}  // namespace tester
