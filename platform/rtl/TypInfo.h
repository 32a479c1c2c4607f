// TypInfo: metaclasses and the type information of published properties.
#pragma once

#include <vector>

#include "System.h"

struct TPropInfo;

struct TMetaClass {
  const char* Name = "";
  TClass Parent = nullptr;
  // The virtual constructor: creates an instance with the hierarchy's
  // constructor argument (nullptr for the default constructor); nullptr when
  // the class is abstract or has no such constructor.
  TObject* (*Create)(TObject* arg) = nullptr;
  size_t InstanceSize = 0;
  std::vector<const TPropInfo*> Props;  // published properties, base class first

  bool InheritsFrom(TClass c) const {
    for (TClass k = this; k; k = k->Parent)
      if (k == c) return true;
    return false;
  }
};

namespace terrova {

template <class T> TObject* CreateInstance(TObject* arg) {
  using A = typename T::CtorArg;
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_void_v<A>) {
    if constexpr (std::is_default_constructible_v<T>) return new T();
    else return nullptr;
  } else {
    if constexpr (std::is_constructible_v<T, A>) return new T(static_cast<A>(arg));
    else return nullptr;
  }
}

// Collects what a class declares about itself in its DescribeClass.
template <class T> class TClassBuilder {
 public:
  explicit TClassBuilder(TMetaClass& mc) : fMeta(mc) {}
  TMetaClass& Meta() { return fMeta; }

 private:
  TMetaClass& fMeta;
};

template <class T> const TMetaClass* BuildMetaClass(const char* name) {
  auto* mc = new TMetaClass();  // lives for the whole run
  mc->Name = name;
  if constexpr (!std::is_same_v<T, TObject>) {
    mc->Parent = T::inherited::StaticClass();
    mc->Props = mc->Parent->Props;
  }
  using Arg = typename T::CtorArg;
  if constexpr (!std::is_abstract_v<T> &&
                (std::is_void_v<Arg> ? std::is_default_constructible_v<T> : std::is_constructible_v<T, Arg>))
    mc->Create = &CreateInstance<T>;
  mc->InstanceSize = sizeof(T);
  TClassBuilder<T> b(*mc);
  T::DescribeClass(b);
  return mc;
}

}  // namespace terrova

// Defines the metaclass of a class declared with TR_CLASS; the block that
// follows lists its published properties (through c).
#define TR_CLASS_IMPL(T)                                                   \
  TClass T::StaticClass() {                                                \
    static const TMetaClass* mc = terrova::BuildMetaClass<T>(#T);          \
    return mc;                                                             \
  }                                                                        \
  void T::DescribeClass([[maybe_unused]] terrova::TClassBuilder<T>& c)
