/*
 * Checks that a store of named, packed items keeps its content through every store mode, through
 * the component stream and through copying, and that it refuses clashing names and damaged bytes.
 * Content goes in with Put and comes back unpacked with Content, while Bytes of an item's Data
 * shows what is held in packed form. Written and ReadInto carry a whole store through a byte
 * string, which lets a test alter bytes between writing and reading.
 */
#include <gtest/gtest.h>

#include "ClassesFiler.h"
#include "RessourceStore.h"
#include "ShellTest.h"
#include "ZLib.h"

namespace {

// The order matters: the loops use the index here to pick the expected zlib level and to match
// items read back.
const TStoreMode kModes[] = {smStore, smZipLow, smZipMed, smZipMax};

std::string Bytes(TMemoryStream& s) { return std::string(static_cast<const char*>(s.Memory()), size_t(s.GetSize())); }

// Gives the same text on each run: mostly a repeated word, which packs well, broken up by single
// pseudo-random bytes. The last piece is cut so that the length is exactly n.
std::string Sample(size_t n) {
  std::string s;
  for (unsigned x = 7; s.size() < n;) {
    x = x * 1103515245u + 12345u;
    s += (x % 3) ? "picture " : std::string(1, char(x >> 24));
  }
  s.resize(n);
  return s;
}

// The stream is handed over standing at its end, so the tests rely on LoadFromStream taking the
// whole of it.
void Put(TPackedItem* item, const std::string& content) {
  TMemoryStream s;
  if (!content.empty()) s.WriteBuffer(content.data(), LongInt(content.size()));
  item->LoadFromStream(&s);
}

std::string Content(TPackedItem* item) {
  TMemoryStream s;
  item->SaveToStream(&s);
  return Bytes(s);
}

std::string Written(TComponent* c) {
  TMemoryStream s;
  WriteComponent(&s, c);
  return Bytes(s);
}

void ReadInto(TComponent* c, const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  // Writing left the position at the end; without the rewind there would be nothing to read.
  s.SetPosition(0);
  ReadComponent(&s, c);
}

TEST(RessourceStore, EveryModeRoundTripsThroughTheComponentStream) {
  TRessourceStore store(nullptr);
  store.SetName("RessourceStore1");
  EXPECT_EQ(store.Items()->Add()->StoreMode(), smZipMax);  // a new item's mode
  // Drops the probe item, so that indexes match kModes and the final count is 5.
  store.Items()->Clear();
  const std::string big = Sample(50000);
  for (size_t m = 0; m < 4; ++m) {
    TPackedItem* item = store.Items()->Add();
    item->SetName("Image" + IntToStr(Integer(m)) + ".bmp");
    item->SetStoreMode(kModes[m]);
    Put(item, big);
    EXPECT_EQ(Content(item), big) << m;
    const std::string stored = Bytes(item->Data());
    if (kModes[m] == smStore) {
      EXPECT_EQ(stored, big);
    } else {
      EXPECT_LT(stored.size(), big.size());
      EXPECT_EQ(ZDecompressStr(stored).substr(4), big);  // after the Int32 content length
      // The zlib header's level field: 0 for level 1, 2 for the default level, 3 for level 9.
      const int levels[] = {0, 0, 2, 3};
      // The level is the top two bits of the second byte: 0xDA >> 6 is 3. Without the unsigned
      // cast a signed char would give -1.
      EXPECT_EQ(static_cast<unsigned char>(stored[1]) >> 6, levels[m]) << m;
    }
  }
  TPackedItem* empty = store.Items()->Add();
  empty->SetName("none");
  EXPECT_EQ(empty->DisplayName(), "TPackedItem");  // no data: the class name
  EXPECT_EQ(store.Items()->Items(0)->DisplayName(), "Image0.bmp");
  EXPECT_EQ(store.Size(), store.Items()->Items(0)->Size() + store.Items()->Items(1)->Size() +
                              store.Items()->Items(2)->Size() + store.Items()->Items(3)->Size());

  const std::string bytes = Written(&store);
  // The empty item is written last, so a ResData after its name could only be its own.
  EXPECT_EQ(bytes.find("ResData", bytes.rfind("none")), std::string::npos);  // none for an empty item
  TRessourceStore back(nullptr);
  ReadInto(&back, bytes);
  ASSERT_EQ(back.Items()->Count(), 5);
  for (Integer i = 0; i < 4; ++i) {
    TPackedItem* item = back.Items()->Items(i);
    EXPECT_EQ(item->StoreMode(), kModes[i]);
    EXPECT_EQ(Bytes(item->Data()), Bytes(store.Items()->Items(i)->Data())) << i;  // stored bytes as they were
    EXPECT_EQ(Content(item), big) << i;
  }
  EXPECT_EQ(back.Items()->Items(4)->Size(), 0);
}

TEST(RessourceStore, ModeChangesAndRawStreamsKeepTheContent) {
  TRessourceStore store(nullptr);
  TPackedItem* item = store.Items()->Add();
  const std::string content = Sample(3000);
  Put(item, content);
  item->SetStoreMode(smStore);
  EXPECT_EQ(Bytes(item->Data()), content);
  item->SetStoreMode(smZipMax);
  EXPECT_EQ(Content(item), content);

  // Asking for the raw stream also changes the item: it is unpacked and stays in smStore.
  TMemoryStream* raw = item->GetRawStream();
  EXPECT_EQ(item->StoreMode(), smStore);
  EXPECT_EQ(raw->GetPosition(), 0);
  EXPECT_EQ(Bytes(*raw), content);
  item->LoadFromStream(raw);  // its own stream back in
  EXPECT_EQ(Content(item), content);

  item->SetName("pic");
  TRessourceStore other(nullptr);
  TPackedItem* copy = other.Items()->Add();
  // The copy sits in another store, so the same name does not clash.
  copy->Assign(item);
  EXPECT_EQ(copy->Name(), "pic");
  EXPECT_EQ(copy->StoreMode(), smStore);
  EXPECT_EQ(Content(copy), content);
}

TEST(RessourceStore, NamesAreUniqueIgnoringCase) {
  TRessourceStore store(nullptr);
  TPackedItem* a = store.Items()->Add();
  a->SetName("Image4.bmp");
  a->SetName("IMAGE4.BMP");  // its own name in other case
  TPackedItem* b = store.Items()->Add();
  try {
    b->SetName("image4.bmp");
    FAIL() << "a taken name was accepted";
  } catch (const ERessourceStoreError& e) {
    EXPECT_STREQ(e.what(), "Item name \"image4.bmp\" already exists !");
  }
  EXPECT_EQ(b->Name(), "");
  // Assign brings the name along and so meets the same check.
  EXPECT_THROW(b->Assign(a), ERessourceStoreError);
}

TEST(RessourceStore, DamagedResDataIsRefusedWithAClearError) {
  TRessourceStore store(nullptr);
  store.SetName("Store");
  TPackedItem* item = store.Items()->Add();
  item->SetName("pic");
  Put(item, Sample(4000));
  const std::string bytes = Written(&store);
  const size_t at = bytes.find("ResData");
  ASSERT_NE(at, std::string::npos);

  {  // a count the stream does not hold
    std::string bad = bytes;
    // These are the lowest and highest bytes of the block's Int32 count. The middle bytes stay
    // 0x02 and 0x00, giving 0x7F00027F, the 2130707071 in the message.
    bad[at + 8 + 4] = '\x7f';
    bad[at + 8 + 7] = '\x7f';
    TRessourceStore back(nullptr);
    try {
      ReadInto(&back, bad);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "ResData: a block of 2130707071 bytes in 559 bytes of data");
    }
  }
  {  // stored bytes that are no zlib stream: read, then refused when unpacked
    std::string bad = bytes;
    // Starts just past the count, which stays valid, so reading succeeds. Two 'x' bytes make
    // 0x7878, not a multiple of 31 as a zlib header must be, hence the header check error.
    for (size_t i = at + 16; i < at + 40; ++i) bad[i] = 'x';
    TRessourceStore back(nullptr);
    ReadInto(&back, bad);
    ASSERT_EQ(back.Items()->Count(), 1);
    try {
      Content(back.Items()->Items(0));
      ADD_FAILURE() << "unpacked";
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), "The packed item \"pic\" is damaged: Invalid compressed data (incorrect header check)");
    }
  }
}

}  // namespace
