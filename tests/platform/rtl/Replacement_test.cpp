// File replacements under faults: a failure at any step keeps the old file
// and leaves no temporary file; temporaries that a killed save left behind go
// at the next save of their file, and only those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "ClassesStreams.h"
#include "IoTestFolder.h"
#include "ReplaceFaultLoop.h"
#include "SysUtils.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void Age(const std::string& path, time_t seconds) {
  struct utimbuf t;
  t.actime = t.modtime = ::time(nullptr) - seconds;
  ASSERT_EQ(::utime(path.c_str(), &t), 0);
}

// The writers that replace a file, each writing the bytes given.
struct TWriterCase {
  const char* what;
  std::function<void(const std::string& file, const std::string& bytes)> write;
};

const TWriterCase kWriters[] = {
    {"WriteFileAtomic", [](const std::string& f, const std::string& b) { terrova::WriteFileAtomic(f, b); }},
    {"WriteFileAtomic without sync",
     [](const std::string& f, const std::string& b) { terrova::WriteFileAtomic(f, b, false); }},
    {"TFileStream fmCreate",
     [](const std::string& f, const std::string& b) {
       auto* s = new TFileStream(f, fmCreate);
       try {
         s->WriteBuffer(b.data(), LongInt(b.size() / 2));
         s->WriteBuffer(b.data() + b.size() / 2, LongInt(b.size() - b.size() / 2));
       } catch (...) {
         delete s;
         throw;
       }
       s->Free();
     }},
};

TEST(Replacement, AFailureAtEveryStepKeepsTheOldFile) {
  std::string dir = IoTestFolder();
  std::string f = dir + "keep.bin";
  const std::string old(3000, 'o');
  const std::string next(5000, 'n');
  for (const TWriterCase& w : kWriters) {
    SCOPED_TRACE(w.what);
    terrova::WriteFileAtomic(f, old);
    int steps = terrova::test::EveryReplacementFault(f, [&] { w.write(f, next); }, {ENOSPC, 700});
    EXPECT_EQ(terrova::ReadFileBytes(f), next);
    EXPECT_GE(steps, 10);  // create, eight pieces, (sync,) close, rename
    EXPECT_EQ(Names(dir), std::set<std::string>{"keep.bin"});
  }
}

TEST(Replacement, StaleTemporariesOfTheTargetGoAtItsNextSave) {
  std::string dir = IoTestFolder();
  std::string f = dir + "map.jpj";
  terrova::WriteFileAtomic(f, "old");
  auto make = [&](const std::string& name, time_t age) {
    std::string p = dir + name;
    terrova::WriteFileAtomic(p, std::string(100, 'x'));
    Age(p, age);
    return p;
  };
  make("map.jpj.tmp-a1b2c3", 3600);  // left by a killed save
  make("map.jpj.tmp-zz9900", 86400);
  make("map.jpj.tmp-abc", 3600);       // not the pattern
  make("map.jpj.tmp-ABCDEF", 3600);    // not the pattern
  make("map.jpj.tmp-abcdefg", 3600);   // not the pattern
  make("other.jpj.tmp-a1b2c3", 3600);  // another file's
  make("map.jpj.tmp-new000", 0);       // just made: a save may still be writing it
  std::string locked = make("map.jpj.tmp-lock00", 3600);
  fs::create_directory(dir + "map.jpj.tmp-dir000");
  ASSERT_EQ(::symlink("map.jpj", (dir + "map.jpj.tmp-link00").c_str()), 0);
  int held = ::open(locked.c_str(), O_RDONLY);  // a save that is writing it
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  terrova::WriteFileAtomic(f, "new");
  ::close(held);
  EXPECT_EQ(terrova::ReadFileBytes(f), "new");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"map.jpj", "map.jpj.tmp-abc", "map.jpj.tmp-ABCDEF",
                                               "map.jpj.tmp-abcdefg", "other.jpj.tmp-a1b2c3", "map.jpj.tmp-new000",
                                               "map.jpj.tmp-lock00", "map.jpj.tmp-dir000", "map.jpj.tmp-link00"}));

  // A stream being written holds its temporary file: another save leaves it.
  {
    TFileStream s(f, fmCreate);
    s.WriteBuffer("x", 1);
    std::string temp;
    for (const std::string& n : Names(dir))
      if (n.size() == 18 && n.compare(0, 12, "map.jpj.tmp-") == 0 && n != "map.jpj.tmp-new000" &&
          n != "map.jpj.tmp-lock00" && n != "map.jpj.tmp-dir000" && n != "map.jpj.tmp-link00")
        temp = dir + n;
    ASSERT_FALSE(temp.empty());
    Age(temp, 3600);
    terrova::WriteFileAtomic(f, "other");
    EXPECT_TRUE(fs::exists(temp));
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "x");  // the stream was freed last
}

}  // namespace
