/*
 * Checks the stream classes over memory, strings, files, mapped files and resources, first for the
 * behaviour they share and then for each kind. The file tests follow an fmCreate stream through
 * its life: bytes go to a temporary file, and freeing the stream either renames that over the
 * target or drops it after a failure. Tests that touch the disk get their folder from
 * IoTestFolder, whose path must end in a separator because names are appended directly. Two of
 * them count the folder's entries, so it has to start empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "ClassesStreams.h"
#include "IoTestFolder.h"
#include "ReplaceFaults.h"

namespace {
// FAIL returns from the enclosing function, which is why this helper returns void. The extra byte
// keeps the buffer from being empty when count is 0.
void ExpectReadError(TStream& s, LongInt count) {
  std::vector<char> buf(size_t(count) + 1);
  try {
    s.ReadBuffer(buf.data(), count);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}
}  // namespace

TEST(Streams, ReadPastTheEndRaisesForEveryKind) {
  AnsiString dir = IoTestFolder();
  terrova::WriteFileAtomic(dir + "f.bin", "abcdef");
  terrova::RegisterResource("TESTRES", RT_RCDATA, "abcdef");
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  // Writing left the position at 6; the shared loop expects every stream to stand at its start.
  m.SetPosition(0);
  TStringStream ss("abcdef");
  TFileStream fs(dir + "f.bin", fmOpenRead);
  TMappedFileStream ms(dir + "f.bin");
  // Registered in capitals and opened in small letters: resource names are matched ignoring case.
  TResourceStream rs("testres", RT_RCDATA);
  TStream* streams[] = {&m, &ss, &fs, &ms, &rs};
  for (TStream* s : streams) {
    SCOPED_TRACE(s->ClassName());
    EXPECT_EQ(s->Size(), 6);
    char buf[4];
    s->ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Four of the six bytes are consumed, so asking for three with two left must raise.
    ExpectReadError(*s, 3);
    // The position is set again because the failed read may have moved it. At the end, Read
    // reports 0 bytes where ReadBuffer would raise.
    s->SetPosition(6);
    EXPECT_EQ(s->Read(buf, 1), 0);
  }
}

TEST(Streams, CopyFromZeroCopiesAllFromTheStart) {
  TStringStream src("0123456789");
  src.SetPosition(7);
  TMemoryStream dst;
  // The source stands at 7, where only three bytes remain; ten arrive because a count of 0 rewinds
  // it first.
  EXPECT_EQ(dst.CopyFrom(&src, 0), 10);
  EXPECT_EQ(dst.Bytes(), "0123456789");
  src.SetPosition(2);
  dst.Clear();
  // A positive count copies from where the source stands, here 2, and leaves it at 5. The request
  // for 100 bytes below then finds only five.
  EXPECT_EQ(dst.CopyFrom(&src, 3), 3);
  EXPECT_EQ(dst.Bytes(), "234");
  EXPECT_THROW(dst.CopyFrom(&src, 100), EReadError);
}

TEST(Streams, MemoryStreamGrowsByDoublingAndKeepsBytes) {
  TMemoryStream m;
  std::string all;
  Int64 lastCap = 0;
  int grows = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + ",";
    m.WriteBuffer(piece.data(), LongInt(piece.size()));
    all += piece;
    if (m.Capacity() != lastCap) {
      // The first allocation has no earlier capacity to be compared with.
      if (lastCap) {
        EXPECT_GE(m.Capacity(), 2 * lastCap);
      }
      lastCap = m.Capacity();
      ++grows;
    }
  }
  // The pieces add up to 23,890 bytes. Doubling gets there in a few steps, while growing by a
  // small fixed amount would break this bound.
  EXPECT_LT(grows, 12);
  EXPECT_EQ(m.Bytes(), all);
  // Writing beyond the end leaves zeros in between; SetSize truncates and clamps the position.
  m.SetPosition(m.Size() + 3);
  m.WriteBuffer("x", 1);
  // The length 4 is given explicitly, as the literal would otherwise end at its first zero byte.
  EXPECT_EQ(m.Bytes().substr(all.size()), std::string("\0\0\0x", 4));
  m.SetSize(4);
  EXPECT_EQ(m.Position(), 4);
  EXPECT_EQ(m.Bytes(), "0,1,");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

// Realloc rounds up to 8 KB and never drops the bytes the stream holds.
TEST(Streams, MemoryStreamReallocKeepsTheSize) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  LongInt want = 100;
  // The argument is passed by reference and comes back as the capacity granted: 100 becomes 8192,
  // and 8193 becomes 16384.
  const Pointer p = m.Realloc(want);
  EXPECT_EQ(p, m.Memory());
  EXPECT_EQ(want, 8192);
  EXPECT_EQ(m.Capacity(), 8192);
  want = 8193;
  m.Realloc(want);
  EXPECT_EQ(want, 16384);
  // A request at or below the six bytes held, even a negative one, comes back as exactly 6, with
  // no rounding to 8192.
  for (LongInt small : {0, -5, 6}) {
    want = small;
    m.Realloc(want);
    EXPECT_EQ(want, 6);
    EXPECT_EQ(m.Bytes(), "abcdef");
  }
  // With no bytes left to protect, a request for 0 can release the block and return null.
  m.Clear();
  want = 0;
  EXPECT_EQ(m.Realloc(want), nullptr);
  EXPECT_EQ(want, 0);
}

// Refilling keeps the memory: a rewrite and a read of as many bytes reuse it.
TEST(Streams, MemoryStreamRefillsInItsOwnMemory) {
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  // The address and capacity are kept to show that later refills allocate nothing new.
  Pointer memory = m.Memory();
  Int64 capacity = m.Capacity();
  m.Rewrite();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Memory(), memory);
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Bytes(), "ab");

  TStringStream source("xyz0123456789");
  source.SetPosition(3);
  // ReadFrom starts at the source's current position, replaces the old contents and leaves this
  // stream at 0, ready for reading.
  m.ReadFrom(&source, 10);
  EXPECT_EQ(m.Bytes(), "0123456789");
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Capacity(), capacity);
  EXPECT_EQ(m.Memory(), memory);
  source.SetPosition(0);
  m.ReadFrom(&source, 13);  // more than the memory held
  EXPECT_EQ(m.Bytes(), "xyz0123456789");

  // A source with fewer bytes: the read error, and nothing half read stays.
  source.SetPosition(5);
  // From position 5 the source has eight of its 13 bytes left, so ten cannot be delivered.
  try {
    m.ReadFrom(&source, 10);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // Neither the 13 bytes held before nor the part already read may remain.
  EXPECT_EQ(m.Size(), 0);
  // A negative count is a stream error, while 0 is valid and leaves the stream empty.
  EXPECT_THROW(m.ReadFrom(&source, -1), EStreamError);
  m.ReadFrom(&source, 0);
  EXPECT_EQ(m.Size(), 0);
}

TEST(Streams, MemoryStreamFiles) {
  AnsiString dir = IoTestFolder();
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  m.SaveToFile(dir + "m.bin");
  TMemoryStream back;
  back.LoadFromFile(dir + "M.BIN");  // found ignoring case
  EXPECT_EQ(back.Bytes(), "hello");
  try {
    back.LoadFromFile(dir + "missing.bin");
    FAIL();
  } catch (const EFileStreamError& e) {  // an EFOpenError
    // The handler names the base class, so the exact kind is checked through the class reference.
    EXPECT_TRUE(e.InheritsFrom(EFOpenError::StaticClass()));
    std::string expected = "Cannot open file \"";
    expected.append(dir).append("missing.bin\". No such file or directory");
    EXPECT_EQ(e.what(), expected);
  }
}

TEST(Streams, FileModes) {
  AnsiString dir = IoTestFolder();
  AnsiString f = dir + "modes.bin";
  {
    // The inner scope matters: the target appears only when w is destroyed, so it can be read only
    // after the closing brace.
    TFileStream w(f, fmCreate);
    w.WriteBuffer("12345", 5);
    EXPECT_FALSE(FileExists(f));  // renamed into place when freed
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "12345");
  {
    // Opening an existing file edits it in place: "12345" becomes "12ab5" after the write at 2,
    // then "12ab" when cut to four bytes.
    TFileStream rw(f, fmOpenReadWrite);
    rw.Seek(2, soBeginning);
    rw.WriteBuffer("ab", 2);
    rw.SetSize(4);
    EXPECT_EQ(rw.Size(), 4);
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "12ab");
  {
    TFileStream r(f, fmOpenRead);
    // Using a stream against its mode moves 0 bytes through Read and Write; the Buffer forms turn
    // that shortfall into an exception.
    EXPECT_EQ(r.Write("x", 1), 0);
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
  }
  {
    TFileStream w(f, fmOpenWrite);
    char c;
    EXPECT_EQ(w.Read(&c, 1), 0);
  }
  // An fmCreate stream freed while an exception propagates keeps the old file.
  try {
    TFileStream w(f, fmCreate);
    w.WriteBuffer("broken", 6);
    throw EAbort("stop");
  } catch (const EAbort&) {
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "12ab");
  EXPECT_THROW(TFileStream(dir + "no/such/file", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir + "nofile", fmOpenRead), EFOpenError);
  // A folder exists but is not a file that can be read, so opening it is refused like a missing
  // one.
  EXPECT_THROW(TFileStream(dir, fmOpenRead), EFOpenError);
}

TEST(Streams, ShareModesLockAgainstEachOther) {
  AnsiString dir = IoTestFolder();
  AnsiString f = dir + "share.bin";
  terrova::WriteFileAtomic(f, "x");
  {
    // The locks must work between two streams of the same process, not just between processes.
    TFileStream a(f, fmOpenRead | fmShareExclusive);
    try {
      TFileStream b(f, fmOpenRead | fmShareDenyWrite);
      FAIL();
    } catch (const EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    TFileStream c(f, fmOpenRead | fmShareDenyNone);  // takes no lock
  }
  // Two readers that deny writing can coexist. The exclusive open below fails because both are
  // still alive.
  TFileStream a(f, fmOpenRead | fmShareDenyWrite);
  TFileStream b(f, fmOpenRead | fmShareDenyWrite);
  EXPECT_THROW(TFileStream(f, fmOpenReadWrite | fmShareExclusive), EFOpenError);
}

TEST(Streams, StringStream) {
  TStringStream s("hello world");
  EXPECT_EQ(s.ReadString(5), "hello");
  // "there!" is one character longer than the "world" it overwrites, so the string grows from 11
  // to 12.
  s.SetPosition(6);
  s.WriteString("there!");
  EXPECT_EQ(s.DataString(), "hello there!");
  s.SetPosition(0);
  s.WriteString("J");
  EXPECT_EQ(s.DataString(), "Jello there!");
  // A string stream clamps a seek to its end, unlike the memory stream, which accepts a position
  // beyond its size and fills the gap on writing.
  EXPECT_EQ(s.Seek(100, soBeginning), 12);
  EXPECT_EQ(s.ReadString(3), "");
  s.SetSize(5);
  EXPECT_EQ(s.DataString(), "Jello");
}

TEST(Streams, MappedFileStream) {
  AnsiString dir = IoTestFolder();
  std::string big(300000, 'q');
  // One marked byte deep inside the file shows that the mapping covers later pages at the right
  // offsets.
  big[123456] = 'Z';
  terrova::WriteFileAtomic(dir + "big.bin", big);
  TMappedFileStream m(dir + "big.bin");
  EXPECT_EQ(m.Size(), 300000);
  EXPECT_EQ(static_cast<const char*>(m.Memory())[123456], 'Z');
  m.Seek(-1, soEnd);
  char c;
  m.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'q');
  EXPECT_THROW(m.WriteBuffer("x", 1), EWriteError);
  // POSIX mmap rejects a length of zero, which makes the empty file an edge case of its own.
  terrova::WriteFileAtomic(dir + "empty.bin", "");
  TMappedFileStream e(dir + "empty.bin");
  EXPECT_EQ(e.Size(), 0);
  EXPECT_THROW(TMappedFileStream(dir + "none"), EFOpenError);
}

TEST(Streams, ResourceStream) {
  // A resource known by number is registered under "#" and its decimal digits, which is how
  // CreateFromID(0, 7) finds it.
  terrova::RegisterResource("#7", RT_RCDATA, "seven");
  std::unique_ptr<TResourceStream> r(TResourceStream::CreateFromID(0, 7, RT_RCDATA));
  EXPECT_EQ(r->Size(), 5);
  EXPECT_THROW(r->WriteBuffer("x", 1), EStreamError);
  try {
    TResourceStream missing("NOPE", RT_RCDATA);
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource NOPE not found");
  }
}

TEST(Streams, AFailedSaveKeepsTheOldFileHoweverTheStreamIsFreed) {
  AnsiString dir = IoTestFolder();
  AnsiString f = dir + "keep.txt";
  terrova::WriteFileAtomic(f, "old");
  // freeIt runs inside the handler, when unwinding is over and std::uncaught_exceptions is back to
  // 0. The stream therefore cannot detect the failure by that count alone, whichever way it is
  // freed.
  auto failedSave = [&](auto freeIt) {
    auto* w = new TFileStream(f, fmCreate);
    try {
      w->WriteBuffer("half", 4);
      throw EAbort("stop");
    } catch (const EAbort&) {
      freeIt(w);
    }
  };
  failedSave([](TFileStream* w) { w->Free(); });
  EXPECT_EQ(terrova::ReadFileBytes(f), "old");
  failedSave([](TFileStream* w) { delete w; });
  EXPECT_EQ(terrova::ReadFileBytes(f), "old");
  failedSave([](TFileStream* w) { std::unique_ptr<TFileStream> p(w); });
  EXPECT_EQ(terrova::ReadFileBytes(f), "old");
  // A stream opened inside a handler and freed there is no failed save.
  try {
    throw EAbort("stop");
  } catch (const EAbort&) {
    // The exception was already being handled when this stream was created, so it says nothing
    // about this save and the file must be replaced.
    auto* w = new TFileStream(f, fmCreate);
    w->WriteBuffer("from the handler", 16);
    w->Free();
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "from the handler");
  // A write that failed and was swallowed fails the save too.
  {
    // Declared before the stream and so destroyed after it, which keeps the faults in force while
    // the stream closes.
    terrova::TReplaceFaults faults(2);  // the first write fails
    TFileStream w(f, fmCreate);
    EXPECT_THROW(w.WriteBuffer("lost", 4), EWriteError);
  }
  EXPECT_EQ(terrova::ReadFileBytes(f), "from the handler");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.c_str()), {}), 1);
}

TEST(Streams, AFailedReplacementRaisesFromFree) {
  AnsiString dir = IoTestFolder();
  AnsiString f = dir + "target";
  auto* w = new TFileStream(f, fmCreate);
  w->WriteBuffer("new", 3);
  // A folder in the file's place cannot be renamed over.
  std::filesystem::create_directories(f + "/inside");
  try {
    // Free reports a rename that failed, so the caller learns that the file was not saved.
    w->Free();
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(f + "/inside"));
  // Only the folder "target" remains: the temporary file is removed even when the rename fails.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.c_str()), {}), 1);
  // So does a write that failed and was swallowed on the way (a writer's final flush).
  AnsiString g = dir + "kept";
  terrova::WriteFileAtomic(g, "old");
  {
    terrova::TReplaceFaults faults(2);  // the first write fails
    auto* s = new TFileStream(g, fmCreate);
    EXPECT_THROW(s->WriteBuffer("lost", 4), EWriteError);
    // The write error was caught above, so this second error is the last chance to tell the caller
    // that "kept" still has its old contents.
    EXPECT_THROW(s->Free(), EFCreateError);
  }
  EXPECT_EQ(terrova::ReadFileBytes(g), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.c_str()), {}), 2);
}

TEST(Streams, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
  AnsiString dir = IoTestFolder();
  // The mask belongs to the whole process. It is put back before the first ASSERT, since a failing
  // ASSERT returns at once and would leave it changed for later tests.
  mode_t old = ::umask(027);
  {
    TFileStream w(dir + "new", fmCreate);
  }
  terrova::WriteFileAtomic(dir + "atomic", "x");
  terrova::WriteFileAtomic(dir + "kept", "x");
  ::chmod((dir + "kept").c_str(), 0604);
  // The mask 027 would deny others all access, so a result of 0604 can only come from keeping the
  // old file's mode.
  terrova::WriteFileAtomic(dir + "kept", "y", false);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat((dir + "new").c_str(), &st), 0);
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((dir + "atomic").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((dir + "kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(terrova::ReadFileBytes(dir + "kept"), "y");
}
