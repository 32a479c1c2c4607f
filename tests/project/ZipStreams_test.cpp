/*
 * Checks SBaseZIP's stream compression by round trips and with damaged input. The tests pin where
 * each call starts and leaves the streams, since callers must rewind the packed stream themselves.
 */
#include "KernelTest.h"
#include "SBaseZIP.h"
#include "ZLib.h"

namespace {

TEST(ZipStreams, CompressThenDecompress) {
  for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
    std::string data = kt::SampleBytes(n, unsigned(n));
    TMemoryStream source, packed, unpacked;
    kt::Fill(source, data);
    source.SetPosition(source.GetSize());  // compressing starts from the first byte anyway
    packed.WriteBuffer("head", 4);
    SBaseZIP::CompressStream(&source, &packed);
    EXPECT_EQ(packed.GetPosition(), packed.GetSize());  // not rewound
    // The byte comparison with Python's zlib at level 9 runs only when that gives a result; the
    // round trip is checked regardless.
    if (auto py = kt::PythonZlib(data, 9)) {
      EXPECT_EQ(kt::Bytes(packed).substr(4), *py) << n;
    }
    packed.SetPosition(4);
    unpacked.WriteBuffer("x", 1);
    unpacked.SetPosition(0);
    SBaseZIP::DecompressStream(&packed, &unpacked);
    EXPECT_EQ(unpacked.GetPosition(), 0);
    // With no data nothing is written, so the "x" put there before survives; otherwise the output
    // overwrites it from position 0.
    EXPECT_EQ(kt::Bytes(unpacked), data.empty() ? "x" : data) << n;
  }
}

TEST(ZipStreams, NothingLeftOrDamaged) {
  TMemoryStream source, dest;
  kt::Fill(source, "abc");
  source.SetPosition(3);
  kt::Fill(dest, "keep");
  dest.SetPosition(2);
  SBaseZIP::DecompressStream(&source, &dest);  // at the end: nothing written, rewound
  EXPECT_EQ(kt::Bytes(dest), "keep");
  EXPECT_EQ(dest.GetPosition(), 0);

  std::string packed = ZCompressStr(kt::SampleBytes(5000), 9);
  packed[packed.size() / 2] ^= 0x55;
  kt::Fill(source, packed);
  EXPECT_THROW(SBaseZIP::DecompressStream(&source, &dest), EZDecompressionError);
  // A failed call leaves the destination's old content whole.
  EXPECT_EQ(kt::Bytes(dest), "keep");
  kt::Fill(source, packed.substr(0, packed.size() / 3));
  EXPECT_THROW(SBaseZIP::DecompressStream(&source, &dest), EZDecompressionError);
  EXPECT_EQ(kt::Bytes(dest), "keep");
}

}  // namespace
