/*
 * Converts GUIDs to and from braced text, makes random ones, and implements the reference-counted
 * lifetime of interface objects. Text and record use the same digit order, so a parsed GUID prints
 * back as the same text in upper case. QueryInterface hands out counted pointers, and the Release
 * that brings the count to zero deletes the object.
 */
#include "OleTypes.h"

#include <cstdio>
#include <random>

#include "TypInfo.h"

// ---- GUIDs ----------------------------------------------------------------------------------
AnsiString GUIDToString(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.D1), unsigned(g.D2),
                unsigned(g.D3), g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

TGUID StringToGUID(const AnsiString& s) {
  // {8-4-4-4-12}: 38 characters, dashes at fixed places
  static constexpr const char* kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  uint8_t bytes[16];
  bool ok = s.size() == 38;
  for (size_t i = 0, n = 0; ok && i < 38; ++i) {
    if (kShape[i] != 'x') {
      ok = s[i] == kShape[i];
    } else if (int d = HexDigit(s[i]); d < 0) {
      ok = false;
    } else {
      // n counts digits, not characters: an even one assigns the high half of a byte and the next
      // ORs in the low half, so the array needs no clearing. "{0000000C-" leaves 0x0C in bytes[3],
      // and D1 becomes 12.
      if (n % 2 == 0) bytes[n / 2] = uint8_t(d << 4);
      else bytes[n / 2] |= uint8_t(d);
      ++n;
    }
  }
  if (!ok) throw EConvertError(Format("'%s' is not a valid GUID value", s));
  TGUID g;
  g.D1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  g.D2 = uint16_t(bytes[4] << 8 | bytes[5]);
  g.D3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.D4, bytes + 8, 8);
  return g;
}

HRESULT CreateGUID(TGUID& g) {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  uint64_t a = gen(), b = gen();
  g.D1 = uint32_t(a >> 32);
  g.D2 = uint16_t(a >> 16);
  g.D3 = uint16_t((a & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.D4[i] = uint8_t(b >> (8 * i));
  // Keeps six random bits and forces the top two to 10, so this byte falls in 0x80 to 0xBF.
  g.D4[0] = uint8_t((g.D4[0] & 0x3F) | 0x80);  // variant 10xx
  return S_OK;
}

// ---- TInterfacedObject -----------------------------------------------------------------------
TR_CLASS_IMPL(TInterfacedObject) {}

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (iid == IID_IUnknown) return Provide(static_cast<IUnknown*>(this), obj);
  return E_NOINTERFACE;
}

ULONG TInterfacedObject::AddRef() { return ULONG(fRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG TInterfacedObject::Release() {
  // The new count is kept in a local because fRefCount is gone once delete has run.
  Integer n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return ULONG(n);
}
