/*
 * Checks rounding, division, wrapping arithmetic, the ten-byte form of long double, Currency, the
 * class chain, exceptions and method pointers. The numeric tests mostly walk a table of inputs and
 * wanted results, with the edge cases as rows beside the plain ones. The object tests share
 * TAnimal and TDog, a two-step chain below TObject. State that outlives a test is the free hook
 * and gFreed, so the test that installs the hook also removes it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "SysUtils.h"
#include "TypInfo.h"

TEST(System, RoundHalfToEven) {
  // Ties go to the even neighbour: 2.5 to 2, 3.5 to 4. The two long literals are the doubles next
  // to 2.5 on either side, so they are no ties and go to 2 and 3.
  struct Case { double x; Int64 r; } cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {-0.5, 0},
      {2.4999999999999996, 2}, {2.5000000000000004, 3}, {1e15 + 0.5, 1000000000000000}, {-7.0, -7},
  };
  for (auto c : cases) EXPECT_EQ(Round(c.x), c.r) << c.x;
  EXPECT_THROW(Round(NAN), EInvalidOp);
  EXPECT_THROW(Round(1e19), EInvalidOp);
  // This is 2^63 - 1024, the largest double below 2^63, so it is the last one that still fits in
  // an Int64.
  EXPECT_EQ(Round(9.2233720368547748e18), INT64_C(9223372036854774784));
}

TEST(System, TruncFracInt) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
  EXPECT_THROW(Trunc(INFINITY), EInvalidOp);
}

TEST(System, DivModSigns) {
  // The quotient is cut towards zero and the remainder takes the sign of the dividend: -7 is 2 *
  // -3 + -1. INT32_MIN by -1 would be 2^31, which an Integer can't hold; it wraps to INT32_MIN
  // with remainder 0, where the plain C++ operators are undefined.
  struct Case { Integer a, b, q, r; } cases[] = {
      {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {INT32_MIN, -1, INT32_MIN, 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(IntDiv(c.a, c.b), c.q) << c.a << " div " << c.b;
    EXPECT_EQ(IntMod(c.a, c.b), c.r) << c.a << " mod " << c.b;
  }
  EXPECT_THROW(IntDiv(1, 0), EDivByZero);
  EXPECT_THROW(IntMod(1, 0), EDivByZero);
}

TEST(System, MulDiv) {
  // Halves go away from zero: 3 * 1 / 2 is 1.5 and gives 2, the negative gives -2. A zero divisor
  // and a result too big for an Integer both give -1. INT32_MAX squared over itself works only if
  // the product is held in more than 32 bits.
  struct Case { Integer a, b, c, r; } cases[] = {
      {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 7, 0, -1}, {1, 1, 3, 0}, {2, 1, 3, 1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MAX, 2, 1, -1}, {3, 1, -2, -2}, {-3, -1, -2, -2},
  };
  for (auto c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

TEST(System, WrapHelpers) {
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  // The product is 2^32, whose low 32 bits are zero.
  EXPECT_EQ(WrapMul(65536, 65536), 0);
  // The count is taken modulo 32, so 33 shifts by 1.
  EXPECT_EQ(WrapShl(1, 33), 2);
  // Zeros come in from the left, not copies of the sign: 0xFFFFFFFF moved by 28 leaves four bits,
  // 15.
  EXPECT_EQ(WrapShr(-1, 28), 15);
  EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
}

TEST(System, ExtendedCodecKnownImages) {
  struct Case { long double v; uint8_t bytes[10]; } cases[] = {
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
      {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}},
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {0.5L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
      {10.0L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x02, 0x40}},
  };
  for (auto& c : cases) {
    uint8_t out[10];
    ExtendedToBytes(c.v, out);
    EXPECT_EQ(0, memcmp(out, c.bytes, 10)) << double(c.v);
    long double back = ExtendedFromBytes(c.bytes);
    EXPECT_EQ(back, c.v);
    // Needed next to the comparison above, because 0.0 and -0.0 compare equal.
    EXPECT_EQ(std::signbit(back), std::signbit(c.v));
  }
}

TEST(System, ExtendedCodecRoundTrips) {
  // Covers both ends of the double and long double ranges. With an 80-bit long double, 5e-4940 and
  // LDBL_TRUE_MIN lie below LDBL_MIN and so are stored without a normalised mantissa.
  long double values[] = {1.0L / 3.0L, double(1.0 / 3.0), DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN,
                          LDBL_MIN, LDBL_MAX, LDBL_TRUE_MIN, 123456789.125L, -1e-300L, 5e-4940L};
  for (long double v : values) {
    uint8_t b[10];
    ExtendedToBytes(v, b);
    EXPECT_EQ(ExtendedFromBytes(b), v) << double(v);
  }
  uint8_t b[10];
  ExtendedToBytes(INFINITY, b);
  EXPECT_TRUE(std::isinf(ExtendedFromBytes(b)));
  // A NaN is unequal even to itself, so it can't go through the equality loop.
  ExtendedToBytes(NAN, b);
  EXPECT_TRUE(std::isnan(ExtendedFromBytes(b)));
  // The host's own 80-bit layout agrees where it has one.
  if (sizeof(long double) >= 10 && LDBL_MANT_DIG == 64) {
    long double v = 1.0L / 3.0L;
    ExtendedToBytes(v, b);
    // Compares ten bytes and not sizeof(long double), which may include padding of no fixed
    // content.
    EXPECT_EQ(0, memcmp(b, &v, 10));
  }
}

TEST(System, CurrencyFromDouble) {
  EXPECT_EQ(Currency::FromDouble(1.5).Value, 15000);
  EXPECT_EQ(Currency::FromDouble(-1.2345).Value, -12345);
  // The scaled value needs more digits than a double holds: near 2^63 doubles are 1024 apart, so
  // multiplying by 10000 in double would miss the last digits.
  EXPECT_EQ(Currency::FromDouble(922337203685477.0).Value, INT64_C(9223372036854770000));
  EXPECT_DOUBLE_EQ(Currency::FromScaled(-12345).ToDouble(), -1.2345);
}

namespace {
class TAnimal : public TObject {
  TR_CLASS(TAnimal, TObject)
};
class TDog : public TAnimal {
  TR_CLASS(TDog, TAnimal)
};
TR_CLASS_IMPL(TAnimal) {}
TR_CLASS_IMPL(TDog) {}

// Last object reported by the hook. It is compared as an address and not followed, since the
// object is being freed.
TObject* gFreed = nullptr;
void OnFreed(TObject* o) { gFreed = o; }
}  // namespace

TEST(System, ObjectClassChain) {
  TDog d;
  EXPECT_EQ(d.ClassName(), "TDog");
  EXPECT_EQ(d.ClassParent(), TAnimal::StaticClass());
  EXPECT_TRUE(d.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TAnimal().InheritsFrom(TDog::StaticClass()));
  TObject* o = TDog::StaticClass()->Create(nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassName(), "TDog");
  EXPECT_NE(As<TAnimal>(o), nullptr);
  TAnimal a;
  // The two casts differ on a wrong class: As raises, Cast returns nullptr.
  EXPECT_THROW(As<TDog>(&a), EInvalidCast);
  EXPECT_EQ(Cast<TDog>(&a), nullptr);
  delete o;
}

TEST(System, WatchedObjectsTellTheHook) {
  terrova::SetFreeNotifyHook(&OnFreed);
  auto* a = new TAnimal;
  auto* b = new TAnimal;
  b->SetWatched(true);
  TObject* bp = b;
  // Cleared so that the next check speaks for the unwatched object alone.
  gFreed = nullptr;
  a->Free();
  EXPECT_EQ(gFreed, nullptr);
  b->Free();
  EXPECT_EQ(gFreed, bp);
  terrova::SetFreeNotifyHook(nullptr);
}

TEST(System, ExceptionsKeepTheirClassWhenRaisedAgain) {
  try {
    // Raised from a temporary and caught by the base class; the name shows that the object was not
    // cut down to an Exception on the way, and the clone below keeps it too.
    EConvertError("bad").Raise();
  } catch (Exception& e) {
    EXPECT_EQ(e.ClassName(), "EConvertError");
    EXPECT_STREQ(e.what(), "bad");
    std::unique_ptr<Exception> c(e.Clone());
    EXPECT_EQ(c->ClassName(), "EConvertError");
    EXPECT_TRUE(c->InheritsFrom(Exception::StaticClass()));
  }
  // A standard C++ exception is turned into its counterpart class here, and the caller owns the
  // object it gets.
  std::unique_ptr<Exception> x(AcquireExceptionObject(std::make_exception_ptr(std::bad_alloc())));
  EXPECT_EQ(x->ClassName(), "EOutOfMemory");
}

namespace {
struct THandler {
  int calls = 0;
  TObject* last = nullptr;
  void Click(TObject* s) { ++calls; last = s; }
  void Other(TObject*) {}
};
}  // namespace

TEST(System, MethodPointers) {
  THandler h, h2;
  TNotifyEvent e;
  EXPECT_FALSE(e.Assigned());
  e = MakeMethod<&THandler::Click>(&h);
  ASSERT_TRUE(e.Assigned());
  TAnimal sender;
  e(&sender);
  EXPECT_EQ(h.calls, 1);
  EXPECT_EQ(h.last, &sender);
  // Equality needs both the same object and the same method: h2 differs in the first, Other in the
  // second.
  EXPECT_TRUE(e == MakeMethod<&THandler::Click>(&h));
  EXPECT_FALSE(e == MakeMethod<&THandler::Click>(&h2));
  EXPECT_FALSE(e == MakeMethod<&THandler::Other>(&h));
  TMethod m = e.ToMethod();
  EXPECT_TRUE(TNotifyEvent::FromMethod(m) == e);
  e.Clear();
  EXPECT_FALSE(e.Assigned());
}
