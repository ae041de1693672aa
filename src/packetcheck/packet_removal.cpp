#include "packetcheck/packet_removal.h"

#include <chrono>
#include <random>
#include <string_view>

#include "packetcheck/quarantine.h"
#include "platform/dos_errors.h"
#include "platform/held_signals.h"

namespace packetcheck {
namespace {

constexpr int kAsideNameLetters = 10;
constexpr int kAsideAttempts = 8;

// A generator that others cannot foresee, seeded from the host's entropy (or,
// should there be none, from the clock: a name someone else took is only
// tried again under another).
std::mt19937_64 SeededGenerator() {
  try {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    return std::mt19937_64(seed);
  } catch (...) {
    return std::mt19937_64(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  }
}

std::string NewAsideName() {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator = SeededGenerator();
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string name = kAsidePrefix;
  for (int i = 0; i < kAsideNameLetters; ++i) name += kLetters[pick(generator)];
  return name;
}

// Renames `name` aside; returns 0 with the aside name in `aside`, or the DOS
// code of the failure.
uint16_t TakeAside(platform::DosServices& dos, int16_t folder, const std::string& name, std::string& aside) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    aside = NewAsideName();
    const platform::DosResult renamed = dos.RenameEntry(folder, name, folder, aside);
    if (renamed.error != platform::dos_error::kFileExists) return renamed.error;
  }
  return platform::dos_error::kFileExists;
}

// Puts the file at `aside` back under `name`, or the first free numbered name.
void PutBack(platform::DosServices& dos, int16_t folder, const std::string& aside, const std::string& name,
             Removal& removal) {
  for (int attempt = 0; attempt < kMostNameAttempts; ++attempt) {
    const std::string back = QuarantineName(name, attempt);
    const platform::DosResult renamed = dos.RenameEntry(folder, aside, folder, back);
    if (renamed.ok()) {
      if (attempt > 0) removal.now_named = back;
      return;
    }
    if (renamed.error != platform::dos_error::kFileExists) break;
  }
  removal.now_named = aside;
  removal.left_aside = true;
}

}  // namespace

Removal RemoveJudgedPacket(platform::DosServices& dos, int16_t folder, const std::string& name,
                           const platform::FileInfo& judged, int16_t handle, const Disposal& disposal) {
  Removal removal;
  // The read-only attribute protects a file from deletion, and from being moved away.
  if (judged.read_only) {
    removal.code = platform::dos_error::kAccessDenied;
    return removal;
  }
  const platform::SignalsHeld held;
  std::string aside;
  const uint16_t taken = TakeAside(dos, folder, name, aside);
  if (taken == platform::dos_error::kFileNotFound || taken == platform::dos_error::kPathNotFound) {
    removal.outcome = Removal::Outcome::kNotTheFile;
    removal.gone = true;
    return removal;
  }
  if (taken != 0) {
    removal.code = taken;
    return removal;
  }
  platform::FileInfo moved;
  if (!dos.EntryInfo(folder, aside, moved).ok() || !moved.Unchanged(judged)) {
    removal.outcome = Removal::Outcome::kNotTheFile;
    PutBack(dos, folder, aside, name, removal);
    return removal;
  }
  const uint16_t code = disposal.kind == Disposal::Kind::kMove
                            ? MoveIntoQuarantine(dos, folder, aside, name, disposal.folder, handle)
                            : dos.DeleteEntry(folder, aside).error;
  if (code == 0) {
    removal.outcome = Removal::Outcome::kRemoved;
    return removal;
  }
  removal.code = code;
  PutBack(dos, folder, aside, name, removal);
  return removal;
}

}  // namespace packetcheck
