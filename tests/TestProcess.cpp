// Every test program keeps what the programs keep for the user (settings,
// data, caches, and the runtime folder of locks and sockets) in folders of its
// process alone, gone when it ends: test processes side by side, overlapping
// runs and the user's own settings never meet there. Programs the tests start
// inherit them.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

class TOwnUserFolders {
 public:
  TOwnUserFolders() {
    // A test program a test started keeps the folders its test gave it.
    if (std::getenv(kMark)) return;
    // In the temporary folder: socket paths under the runtime folder stay short.
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/terrova-test.XXXXXX";
    if (!mkdtemp(name.data())) return;
    fRoot = name;
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                           std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "run"}}) {
      const std::string path = fRoot + "/" + folder;
      ::mkdir(path.c_str(), 0700);
      setenv(variable, path.c_str(), 1);
    }
    setenv(kMark, fRoot.c_str(), 1);
  }
  ~TOwnUserFolders() {
    // Not in a forked child that ends through exit(): the folders are its parent's.
    if (fRoot.empty() || ::getpid() != fOwner) return;
    std::error_code ec;
    std::filesystem::remove_all(fRoot, ec);
  }
  TOwnUserFolders(const TOwnUserFolders&) = delete;
  TOwnUserFolders& operator=(const TOwnUserFolders&) = delete;

 private:
  static constexpr const char* kMark = "TERROVA_TEST_USER_FOLDERS";
  std::string fRoot;
  pid_t fOwner = ::getpid();
};

const TOwnUserFolders gOwnUserFolders;

}  // namespace
