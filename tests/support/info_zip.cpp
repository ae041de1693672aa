/*
 * Packs members into an archive by running Info-ZIP's zip in a fresh temporary folder. Each member
 * is written there as a file first, and the archive is read back, so the bytes are those the real
 * packer makes.
 */
#include "support/info_zip.h"

#include <gtest/gtest.h>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/temp_dir.h"

namespace platform::testing {

std::string ZipWithInfoZip(const std::vector<testkit::File>& members, const std::vector<std::string>& options) {
  const testkit::TempDir folder;
  std::vector<std::string> args{"zip", "-q", "-X"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("packet.zip");
  for (const testkit::File& m : members) {
    folder.Write(m.name, m.data);
    args.push_back(m.name);
  }
  // zip is started through /usr/bin/env because Launch does not search PATH; running inside the
  // folder stores the bare member names.
  const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/env", args, {}, folder.path()});
  if (!run.status.ExitedWith(0)) {
    ADD_FAILURE() << "zip " << ::testing::PrintToString(options) << " failed: " << run.status.ToString() << "; "
                  << run.err;
    return "";
  }
  return testkit::ReadFile(folder.Join("packet.zip"));
}

}  // namespace platform::testing
