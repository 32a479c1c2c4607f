/*
 * Checks the zlib wrappers by round trips, against Python's zlib module and through the zpack
 * command line tool. Sample makes repeatable input from a seed, and compressed bytes are compared
 * exactly, so the string, stream and tool routes must agree to the byte at the same level. Further
 * tests cover the order of calls on the streams, damaged input and the caps on output size. In the
 * tool test, later steps use the files written by earlier ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "ClassesStreams.h"
#include "IoTestFolder.h"
#include "ZLib.h"

namespace {
// Text with repeats and a stretch of noise, so that every level has work to do.
std::string Sample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const char* words[] = {"earth ", "layer ", "point ", "scale ", "Terrova ", "\r\n", "0123 "};
  while (s.size() < size) {
    if (rng() % 50 == 0)
      for (int i = 0; i < 40; ++i) s += char(rng());
    else
      s += words[rng() % 7];
  }
  // The last piece can overshoot, so the text is cut to the exact size. Size 0 skips the loop and
  // gives an empty string.
  s.resize(size);
  return s;
}

std::string RunPython(const std::string& script) {
  std::string out;
  // The script sits between single quotes in the shell command, so it may hold double quotes and
  // real newlines but no single quote.
  FILE* p = ::popen(("python3 -c '" + script + "'").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Compresses through the stream in uneven pieces.
std::string CompressInPieces(const std::string& data, Integer level) {
  TMemoryStream out;
  TZCompressionStream z(&out, level);
  // The pieces grow as 1, 10, 37, 118 and so on, the last one cut to what is left. Empty data is
  // never written at all.
  size_t at = 0, step = 1;
  while (at < data.size()) {
    size_t n = std::min(step, data.size() - at);
    z.WriteBuffer(data.data() + at, LongInt(n));
    at += n;
    step = step * 3 + 7;
  }
  // Finish must come before the bytes are taken: z is still alive while the return value is built,
  // so its destructor would complete the data too late.
  z.Finish();
  return std::string(out.Bytes());
}
}  // namespace

TEST(ZLib, OutputEqualsPythonAndPythonInflatesIt) {
  // One Python run checks every case: "same" when zlib.compress gives our
  // bytes, "inflates" when zlib.decompress of ours gives the input back.
  std::string dir = IoTestFolder();
  std::string script = "import zlib\nfor n,l in [";
  std::vector<std::string> names;
  for (size_t size : {size_t(0), size_t(1), size_t(70000), size_t(300000)}) {
    std::string data = Sample(size, unsigned(size));
    std::string name = "in" + std::to_string(size);
    terrova::WriteFileAtomic(dir + name, data);
    for (Integer level : {1, 6, 9}) {
      std::string ours = CompressInPieces(data, level);
      EXPECT_EQ(ours, ZCompressStr(data, level));
      EXPECT_EQ(ZDecompressStr(ours), data);
      std::string l = std::to_string(level);
      terrova::WriteFileAtomic(dir + name + "." + l, ours);
      script += "(\"" + name + "\"," + l + "),";
      names.push_back(name + " level " + l);
    }
  }
  script += "]:\n d=open(\"" + dir + "\"+n,\"rb\").read(); z=open(\"" + dir +
            "\"+n+\".\"+str(l),\"rb\").read()\n print(zlib.compress(d,l)==z, zlib.decompress(z)==d)\n";
  std::string py = RunPython(script);
  std::string expected;
  // Four sizes by three levels make twelve lines. A failed popen gives an empty string, so it
  // fails the comparison as well.
  for (size_t i = 0; i < names.size(); ++i) expected += "True True\n";
  EXPECT_EQ(py, expected) << "cases in order: " << testing::PrintToString(names);
}

TEST(ZLib, LevelsAndTheirNames) {
  std::string data = Sample(20000, 3);
  EXPECT_EQ(ZCompressStr(data, ZLevel(clMax)), ZCompressStr(data, 9));
  EXPECT_EQ(ZCompressStr(data, ZLevel(TCompressionLevel::clDefault)), ZCompressStr(data, -1));
  EXPECT_EQ(ZLevel(clFastest), 1);
  EXPECT_GT(ZCompressStr(data, ZLevel(TCompressionLevel::clNone)).size(), data.size());
  EXPECT_THROW(ZCompressStr(data, 10), EZCompressionError);
  TMemoryStream out;
  EXPECT_THROW(TZCompressionStream(&out, -2), EZCompressionError);
}

TEST(ZLib, DecompressionStreamReadsSeeksAndStopsAtTheEnd) {
  std::string data = Sample(200000, 5);
  TMemoryStream src;
  src.WriteBuffer("HEAD", 4);
  {
    // The block ends the life of z before TAIL is written; otherwise the tail could land in front
    // of the last compressed bytes.
    TZCompressionStream z(clMax, &src);
    z.WriteBuffer(data.data(), LongInt(data.size()));
    EXPECT_EQ(z.Position(), Int64(data.size()));
    EXPECT_GT(z.CompressionRate(), 50);
    EXPECT_THROW(z.Seek(0, soBeginning), EZCompressionError);
    char c;
    EXPECT_THROW(z.Read(&c, 1), EZCompressionError);
  }  // freeing finishes the data
  src.WriteBuffer("TAIL", 4);
  src.SetPosition(4);
  TZDecompressionStream d(&src);
  std::string got(1000, '\0');
  d.ReadBuffer(got.data(), 1000);
  EXPECT_EQ(got, data.substr(0, 1000));
  // After 1000 bytes read, this jump goes forward. The next read ends at 151000, so 100 lies
  // behind and is refused; of the two backward moves tried here, the return to 0 works.
  EXPECT_EQ(d.Seek(150000, soBeginning), 150000);
  d.ReadBuffer(got.data(), 1000);
  EXPECT_EQ(got, data.substr(150000, 1000));
  EXPECT_THROW(d.Seek(100, soBeginning), EZDecompressionError);
  EXPECT_THROW(d.Seek(0, soEnd), EZDecompressionError);
  EXPECT_EQ(d.Seek(0, soBeginning), 0);
  std::string all(data.size() + 10, '\0');
  EXPECT_EQ(d.Read(all.data(), LongInt(all.size())), LongInt(data.size()));
  EXPECT_EQ(all.substr(0, data.size()), data);
  EXPECT_EQ(d.Read(all.data(), 10), 0);
  EXPECT_TRUE(d.AtEnd());
  char tail[4];
  src.ReadBuffer(tail, 4);  // the source is left just after the compressed data
  EXPECT_EQ(std::string(tail, 4), "TAIL");
  EXPECT_THROW(d.Write("x", 1), EZDecompressionError);
}

TEST(ZLib, DamagedAndTruncatedInputRaise) {
  std::string data = Sample(50000, 7);
  std::string z = ZCompressStr(data, 6);
  std::string badHeader = z;
  // The low four bits of the first zlib byte name the method, 8 for deflate; 0x79 turns that into
  // 9.
  badHeader[0] = 0x79;
  std::string badBody = z;
  badBody[z.size() / 2] ^= 0x55;
  std::string badCheck = z;
  // The last four bytes are the Adler-32 check, so here the data itself inflates and the final
  // comparison is what has to fail.
  badCheck.back() ^= 1;
  std::string truncated = z.substr(0, z.size() - 10);
  for (const std::string* bad : {&badHeader, &badBody, &badCheck, &truncated}) {
    EXPECT_THROW(ZDecompressStr(*bad), EZDecompressionError);
    TStringStream src(*bad);
    TMemoryStream out;
    try {
      DecompressStream(&src, &out);
      ADD_FAILURE() << "no error";
    } catch (const EZDecompressionError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  try {
    ZDecompressStr(truncated);
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Compressed data is truncated");
  }
  // Zero bytes are an error, not empty data: the compressed form of empty data still has a header
  // and a check.
  EXPECT_THROW(ZDecompressStr(""), EZDecompressionError);
  // The output bound is kept.
  std::string zeros = ZCompressStr(std::string(1 << 20, '\0'), 9);
  EXPECT_THROW(ZDecompressStr(zeros, 1000), EZDecompressionError);
  EXPECT_EQ(ZDecompressStr(zeros, 1 << 20).size(), size_t(1) << 20);
}

TEST(ZLib, StreamHelpersAndTheTool) {
  std::string data = Sample(100000, 9);
  TStringStream in(data), packed;
  CompressStream(&in, &packed, 9);
  EXPECT_EQ(packed.DataString(), ZCompressStr(data, 9));
  packed.SetPosition(0);
  TStringStream out;
  EXPECT_EQ(DecompressStream(&packed, &out), Int64(data.size()));
  EXPECT_EQ(out.DataString(), data);

  std::string dir = IoTestFolder();
  terrova::WriteFileAtomic(dir + "a.txt", data);
  // Returns the raw status of std::system, not the exit code. On POSIX an exit code sits one byte
  // up, so 2 << 8 below means exit code 2.
  auto zpack = [&](const char* opt, const char* in, const char* out) {
    std::string cmd = TERROVA_BINARY_DIR;
    cmd.append("/bin/zpack ").append(opt).append(" ").append(dir).append(in).append(" ").append(dir).append(out);
    return std::system(cmd.append(" 2>/dev/null").c_str());
  };
  ASSERT_EQ(zpack("-1", "a.txt", "a.z"), 0);
  EXPECT_EQ(terrova::ReadFileBytes(dir + "a.z"), ZCompressStr(data, 1));
  ASSERT_EQ(zpack("-d", "a.z", "b.txt"), 0);
  EXPECT_EQ(terrova::ReadFileBytes(dir + "b.txt"), data);
  EXPECT_NE(zpack("-d", "a.txt", "c.txt"), 0);
  EXPECT_FALSE(FileExists(dir + "c.txt"));
  // The output cap, with its message, and the old output kept.
  std::string cmd = std::string(TERROVA_BINARY_DIR) + "/bin/zpack -d -m 1000 " + dir + "a.z " + dir + "b.txt 2>&1";
  std::string said;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) said.append(buf, n);
    EXPECT_NE(pclose(p), 0);
  }
  EXPECT_EQ(said, "zpack: " + dir + "a.z: Decompressed data is larger than 1000 bytes\n");
  EXPECT_EQ(terrova::ReadFileBytes(dir + "b.txt"), data);
  ASSERT_EQ(zpack("-d -m 100000", "a.z", "d.txt"), 0);
  EXPECT_EQ(zpack("-d -m x", "a.z", "d.txt"), 2 << 8);
}

TEST(ZLib, DecompressStreamHasAnOutputCap) {
  std::string data(100000, 'x');
  std::string z = ZCompressStr(data, 9);
  TStringStream src(z);
  TMemoryStream mem;
  try {
    DecompressStream(&src, &mem, 50000);
    FAIL() << "no error";
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "Decompressed data is larger than 50000 bytes");
  }
  // Output written before the cap was reached may remain, but it must not go past the cap.
  EXPECT_LE(mem.Size(), 50000);
  src.SetPosition(0);
  TMemoryStream exact;
  EXPECT_EQ(DecompressStream(&src, &exact, 100000), 100000);
  src.SetPosition(0);
  TStringStream unlimited;
  EXPECT_EQ(DecompressStream(&src, &unlimited), 100000);
}
