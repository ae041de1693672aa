#include "platform/services.h"

namespace platform {

Services& InstalledServices() {
  static Services services;
  return services;
}

ScopedServices::ScopedServices(const Services& replacement) : saved_(InstalledServices()) {
  Services& s = InstalledServices();
  if (replacement.dos) s.dos = replacement.dos;
  if (replacement.directory) s.directory = replacement.directory;
  if (replacement.console) s.console = replacement.console;
  if (replacement.clock) s.clock = replacement.clock;
  if (replacement.runner) s.runner = replacement.runner;
}

ScopedServices::~ScopedServices() { InstalledServices() = saved_; }

}  // namespace platform
