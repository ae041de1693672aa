// A stand-in archive tester for the benchmarks: "pkunzip /t FILE" exits 1 when
// the file's own name (not its folder) holds "BAD", else 0, and touches nothing.
// Linked statically, it costs the least a started program can cost, so what a
// run spends beyond the floor is the caller's own work.
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 10;
  const char* name = argv[2];
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return std::strstr(name, "BAD") != nullptr ? 1 : 0;
}
