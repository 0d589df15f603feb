// Every test program writes its scratch files into a folder of its own. ctest runs each test as
// a process of its own and many at once, and tests name their files plainly
// ("cmyk.tif", "render-test-defaults.plist"): in one shared folder, two tests that write the
// same name at once read each other's half-written bytes. GoogleTest's TempDir() reads
// TEST_TMPDIR on every call, and std::filesystem, Qt and the programs a test starts read TMPDIR,
// so setting both before any test runs is enough. The folder goes when the program ends, taken
// away by the process that made it (not by a death test's child).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class PrivateTempDir {
public:
  PrivateTempDir()
  {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/morvalis-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return;  // the shared folder then, as before
    }
    folder_ = pattern;
    owner_ = ::getpid();
    ::setenv("TEST_TMPDIR", folder_.c_str(), 1);
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }

  ~PrivateTempDir()
  {
    if (!folder_.empty() && ::getpid() == owner_) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

private:
  std::string folder_;
  pid_t owner_ = 0;
};

const PrivateTempDir privateTempDir;

}  // namespace
