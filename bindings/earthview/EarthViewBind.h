// What the Earth view's import units share: listings of members whose
// records the listing shows by their own names, and the option objects.
#pragma once

#include "QuillBind.h"
#include "QuillScript.h"

namespace terrova::imports {

using TParam = bind::MemberReg::TParamText;

// Marks a registration virtual and gives its listed parameters and result.
inline bind::MemberReg Listed(bind::MemberReg r, std::initializer_list<TParam> params, const char* result = "",
                              bool isVirtual = true) {
  r.signature(params, result);
  if (r.info()) r.info()->IsVirtual = isVirtual;
  return r;
}

// Gives a property the type name the listing shows.
inline void ListedAs(bind::PropReg r, const char* typeName) {
  if (r.info()) r.info()->TypeName = typeName;
}

// An option object of the view made without parameters, kept in view files.
template <class T> void OptionsClass() {
  auto c = bind::ClassReg<T>();
  c.template ctor<>("Create").info()->IsVirtual = true;
  QB_METHOD(c, Clear);
  QB_METHOD(c, SaveEnvironment);
  QB_METHOD(c, LoadEnvironment);
}

}  // namespace terrova::imports
