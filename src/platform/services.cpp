/*
 * Keeps the one installed Services set in a function-local static, and lets ScopedServices overlay
 * some of its members for a scope and then put the previous set back.
 */
#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

Services& InstalledServices() {
  static Services services;
  return services;
}

ScopedServices::ScopedServices(const Services& replacement) : saved_(InstalledServices()) {
  Services& s = InstalledServices();
  // Only non-null members replace, so an inner scope that names just a clock keeps the outer
  // scope's other services.
  if (replacement.dos) s.dos = replacement.dos;
  if (replacement.directory) s.directory = replacement.directory;
  if (replacement.console) s.console = replacement.console;
  if (replacement.clock) s.clock = replacement.clock;
  if (replacement.runner) s.runner = replacement.runner;
}

ScopedServices::~ScopedServices() { InstalledServices() = saved_; }

void FallBackToPosix([[maybe_unused]] const char* service) {
#ifdef MERVANIK_TEST_BUILD
  std::fprintf(stderr,
               "mervanik: no %s installed: a test build never falls back to the host's own "
               "(install one with platform::ScopedServices)\n",
               service);
  std::abort();
#endif
}

}  // namespace platform
