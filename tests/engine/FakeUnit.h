// A small unit registered through the binding interface, for the engine's tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ClassesComponents.h"
#include "ComObj.h"
#include "QuillBind.h"

struct TPt {
  Integer X = 0;
  Integer Y = 0;
};
QB_RECORD(TPt, X, Y)

TR_ENUM(TShapeKind, skBox, skRound, skStar)
TR_SET(TShapeKinds, TShapeKind)

class TShape : public TComponent {
  TR_CLASS(TShape, TComponent)
  explicit TShape(TComponent* AOwner) : TComponent(AOwner) {}
  ~TShape() override { ++Destroyed; }
  static inline Integer Destroyed = 0;

  Integer GetColor() const { return fColor; }
  void SetColor(Integer c) { fColor = c; }
  virtual AnsiString Describe() { return "shape"; }
  Integer Add(Integer a, Integer b) { return a + b; }
  void Twice(Integer& x) { x *= 2; }
  Integer GetItem(Integer i) const;
  void SetItem(Integer i, Integer v);
  void Fail() { throw EConvertError("bad value"); }
  TPt GetPos() const { return fPos; }
  void SetPos(const TPt& p) { fPos = p; }
  void Nudge(TPt& p) { p.X += 1; }
  Integer SumPt(const TPt& p) { return p.X + p.Y; }
  Integer Setup(Integer a, Integer b) { return a * 100 + b; }
  Integer Hook(Integer x);  // runs gHostHook
  TShape* Self() { return this; }
  static AnsiString Kind() { return "shapes"; }

  AnsiString fCaption;
  bool fVisible = false;
  Integer fColor = 0;
  TPt fPos;
  std::vector<Integer> fItems{10, 20, 30};
};

class TCircle : public TShape {
  TR_CLASS(TCircle, TShape)
  explicit TCircle(TComponent* AOwner) : TShape(AOwner) {}
  AnsiString Describe() override { return "circle"; }
  Double fRadius = 1.5;
};

inline Integer gCounterVar = 7;
inline const AnsiString gVersion = "1.0";
// What the script routine HostHook(x) runs (nothing when empty); it returns x.
inline std::function<void()> gHostHook;

// Registers the unit once (and starts the engine).
void RegisterFakeUnit();

// Late-bound helpers: name -> id, then Invoke with args in call order.
HRESULT CallRaw(IDispatch* d, const char* name, Word flags, std::vector<Variant> args, Variant* result,
                EXCEPINFO* info = nullptr);
Variant Call(IDispatch* d, const char* name, Word flags, std::vector<Variant> args = {});
Variant CallGlobal(const char* name, std::vector<Variant> args = {});
IDispatch* DispOf(const Variant& v);

// A fresh path in the tests' output folder ("script/<name>", removed if present).
std::string TestOutFile(const char* name);
