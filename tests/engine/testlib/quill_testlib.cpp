// A small shared library whose exports the external-routine tests declare and call.
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {

// Mixed parameters: the text shows what arrived.
__attribute__((visibility("default"))) const char* qt_describe(int32_t n, double x, const char* s) {
  static char buffer[128];
  std::snprintf(buffer, sizeof buffer, "n=%d x=%.3f s=%s", n, x, s ? s : "(nil)");
  return buffer;
}

__attribute__((visibility("default"))) double qt_mix(const char* s, int32_t n, double x) {
  return double(std::strlen(s)) * 1000.0 + n * x;
}

__attribute__((visibility("default"))) void qt_twice(int32_t* v) { *v *= 2; }

__attribute__((visibility("default"))) void qt_scale(double* v, double by) { *v *= by; }

// Fills len bytes of buf with 'a', 'b', ...
__attribute__((visibility("default"))) void qt_fill(char* buf, int32_t len) {
  for (int32_t i = 0; i < len; ++i) buf[i] = char('a' + i % 26);
}

__attribute__((visibility("default"))) int32_t qt_sum(const int32_t* items, int32_t high) {
  int32_t sum = 0;
  for (int32_t i = 0; i <= high; ++i) sum += items[i];
  return sum;
}

__attribute__((visibility("default"))) uint8_t qt_not(uint8_t b) { return b ? 0 : 1; }

__attribute__((visibility("default"))) int64_t qt_big(int64_t a) { return a * 3; }

__attribute__((visibility("default"))) int32_t qt_wlen(const char16_t* s) {
  int32_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

__attribute__((visibility("default"))) int32_t qt_isnil(const char* s) { return s == nullptr; }

__attribute__((visibility("default"))) int16_t qt_neg16(int16_t v) { return int16_t(-v); }

__attribute__((visibility("default"))) float qt_half(float v) { return v / 2; }

// A safecall routine: an HRESULT, the declared result through the last parameter.
__attribute__((visibility("default"))) int32_t qt_safe_div(int32_t a, int32_t b, int32_t* result) {
  if (b == 0) return int32_t(0x80020012u);
  *result = a / b;
  return 0;
}
}
