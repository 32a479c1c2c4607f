// The fields of a record type as scripts see them, declared once beside the
// record at namespace scope:
//
//   struct TPointLL { Integer iLongX, iLatY, iHeightZ; };
//   QB_RECORD(TPointLL, iLongX, iLatY, iHeightZ)
//
// Only a record declared so travels to scripts (as a record wrapper holding a
// copy); a binding registers its creator with u.record<TPointLL>().
#pragma once

namespace terrova::marshal {
// Specialized by QB_RECORD: Name, and Each(visit) calling visit.operator()<&R::field>(name) per field.
template <class R> struct RecordFields;
}  // namespace terrova::marshal

// One expansion per argument (up to 256), for the field lists.
#define QB_PARENS                        ()
#define QB_EXPAND(...)                   QB_EXPAND3(QB_EXPAND3(QB_EXPAND3(QB_EXPAND3(__VA_ARGS__))))
#define QB_EXPAND3(...)                  QB_EXPAND2(QB_EXPAND2(QB_EXPAND2(QB_EXPAND2(__VA_ARGS__))))
#define QB_EXPAND2(...)                  QB_EXPAND1(QB_EXPAND1(QB_EXPAND1(QB_EXPAND1(__VA_ARGS__))))
#define QB_EXPAND1(...)                  __VA_ARGS__
#define QB_FOR_EACH(macro, ...)          __VA_OPT__(QB_EXPAND(QB_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define QB_FOR_EACH_STEP(macro, a1, ...) macro(a1) __VA_OPT__(QB_FOR_EACH_AGAIN QB_PARENS(macro, __VA_ARGS__))
#define QB_FOR_EACH_AGAIN()              QB_FOR_EACH_STEP

#define QB_RECORD_FIELD(F) visit.template operator()<&Record::F>(#F);
#define QB_RECORD(R, ...)                                                                        \
  template <> struct terrova::marshal::RecordFields<R> {                                         \
    using Record = R;                                                                            \
    static constexpr const char* Name = #R;                                                      \
    template <class V> static void Each(V&& visit) { QB_FOR_EACH(QB_RECORD_FIELD, __VA_ARGS__) } \
  };
