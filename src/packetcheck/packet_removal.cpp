#include "packetcheck/packet_removal.h"

#include <random>
#include <string_view>

#include "packetcheck/quarantine.h"
#include "platform/dos_errors.h"
#include "platform/held_signals.h"
#include "platform/services.h"

namespace packetcheck {
namespace {

constexpr int kAsideNameLetters = 10;
constexpr int kAsideAttempts = 8;

std::string NewAsideName() {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string name = kAsidePrefix;
  for (int i = 0; i < kAsideNameLetters; ++i) name += kLetters[pick(generator)];
  return name;
}

// Renames `name` aside; returns 0 with the aside name in `aside`, or the DOS
// code of the failure.
uint16_t TakeAside(int16_t folder, const std::string& name, std::string& aside) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    aside = NewAsideName();
    const platform::DosResult renamed = platform::Dos().RenameEntry(folder, name, folder, aside);
    if (renamed.error != platform::dos_error::kFileExists) return renamed.error;
  }
  return platform::dos_error::kFileExists;
}

// Puts the file at `aside` back under `name`, or the first free numbered name.
void PutBack(int16_t folder, const std::string& aside, const std::string& name, Removal& removal) {
  for (int attempt = 0; attempt < kMostNameAttempts; ++attempt) {
    const std::string back = QuarantineName(name, attempt);
    const platform::DosResult renamed = platform::Dos().RenameEntry(folder, aside, folder, back);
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

Removal RemoveJudgedPacket(int16_t folder, const std::string& name, const platform::FileInfo& judged, int16_t handle,
                           const Disposal& disposal) {
  Removal removal;
  // The read-only attribute protects a file from deletion, and from being moved away.
  if (judged.read_only) {
    removal.code = platform::dos_error::kAccessDenied;
    return removal;
  }
  const platform::SignalsHeld held;
  std::string aside;
  const uint16_t taken = TakeAside(folder, name, aside);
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
  if (!platform::Dos().EntryInfo(folder, aside, moved).ok() || !moved.Unchanged(judged)) {
    removal.outcome = Removal::Outcome::kNotTheFile;
    PutBack(folder, aside, name, removal);
    return removal;
  }
  const uint16_t code = disposal.kind == Disposal::Kind::kMove
                            ? MoveIntoQuarantine(folder, aside, name, disposal.folder, handle)
                            : platform::Dos().DeleteEntry(folder, aside).error;
  if (code == 0) {
    removal.outcome = Removal::Outcome::kRemoved;
    return removal;
  }
  removal.code = code;
  PutBack(folder, aside, name, removal);
  return removal;
}

}  // namespace packetcheck
