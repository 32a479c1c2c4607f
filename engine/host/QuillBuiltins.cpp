// The routines every script may call, whatever its language.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "QuillBind.h"
#include "QuillRights.h"

namespace {
std::mutex gLibraryLock;
// A handle is the slot index plus one, which leaves 0 free to mean failure. Freed slots become
// null and are reused but never erased, so the other handles stay valid.
std::vector<void*> gLibraries;  // handle - 1 -> library (under gLibraryLock)

void Print(const AnsiString& text, Integer op) {
  // Read once, so the test and the call use the same hook. With no hook set, the text is dropped.
  TPrintHook hook = GetPrintHook();
  if (hook) hook(text, op);
}

void CreateObject(Integer argc, Variant* args, Variant& result) {
  result = Null();
  if (argc < 1) throw EBadParamCount{};
  IDispatch* d = nullptr;
  // Arguments arrive last first, so the class is at args[argc - 1] and the constructor's own
  // arguments already fill args[0] to args[argc - 2].
  if (!VarToDispatch(args[argc - 1], d) || !d) return;
  auto* w = dynamic_cast<TZJCompWrapper*>(d);
  TClass cls = w ? w->ClassRef() : nullptr;
  // The nearest class with a registered Create constructor supplies the method, but cls itself is
  // passed on, so a descendant without its own registration can use its ancestor's constructor.
  for (TClass c = cls; c; c = c->Parent) {
    TRegisteredClassInfo* info = FindClassInfo(c);
    if (!info) continue;
    auto it = info->Methods.find(std::string_view("Create"));
    if (it == info->Methods.end() || it->second->Kind != mbConstructor) continue;
    TMethodInfo* m = it->second;
    Integer n = argc - 1;
    if (n < m->MinArgs || n > m->ParamCount) throw EBadParamCount{};
    InvokeMethod(nullptr, cls, *m, n, args, result);
    GiveObjectToWrapper(result, false);
    return;
  }
}

Cardinal LoadLib(const char* name) {
  if (!name || !*name) return 0;
  terrova::CheckLibraryRight("LoadLibrary(\"" + AnsiString(name) + "\")");
  // Opened before taking the lock, because a library's initializers run inside dlopen. RTLD_NOW
  // makes unresolved functions fail here instead of at a later call.
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) return 0;
  std::lock_guard<std::mutex> lock(gLibraryLock);
  for (size_t i = 0; i < gLibraries.size(); ++i)
    if (!gLibraries[i]) {
      gLibraries[i] = h;
      return Cardinal(i + 1);
    }
  gLibraries.push_back(h);
  return Cardinal(gLibraries.size());
}

bool FreeLib(Cardinal handle) {
  terrova::CheckLibraryRight("FreeLibrary(" + IntToStr(Integer(handle)) + ")");
  std::unique_lock<std::mutex> lock(gLibraryLock);
  if (handle == 0 || handle > gLibraries.size() || !gLibraries[handle - 1]) return false;
  void* h = gLibraries[handle - 1];
  // Clearing the slot under the lock makes a second free of this handle return false, unless the
  // slot has been reused. dlclose then runs unlocked on the local copy.
  gLibraries[handle - 1] = nullptr;
  lock.unlock();
  return dlclose(h) == 0;
}

void* GetProc(Cardinal handle, const char* name) {
  terrova::CheckLibraryRight("GetProcAddress(\"" + AnsiString(name ? name : "") + "\")");
  // Held through dlsym, so FreeLib cannot clear the slot and close the library between the check
  // and the lookup.
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (handle == 0 || handle > gLibraries.size() || !gLibraries[handle - 1] || !name) return nullptr;
  return dlsym(gLibraries[handle - 1], name);
}

void PascalTemplate(const AnsiString& expression, AnsiString& text) {
  text = "function Calculate : integer;\r\nbegin\r\nresult := " + expression + ";\r\nend;";
}
}  // namespace

namespace terrova {
void* LibraryHandle(Cardinal handle) {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  return handle == 0 || handle > gLibraries.size() ? nullptr : gLibraries[handle - 1];
}
}  // namespace terrova

void RegisterQuillBuiltins() {
  bind::Unit u("QuillScript");
  u.routine("LoadLibrary", &LoadLib, {"lpLibFileName"}).conv(ccStdcall);
  u.routine("FreeLibrary", &FreeLib, {"hLibModule"}).conv(ccStdcall);
  u.routine("GetProcAddress", &GetProc, {"hModule", "lpProcName"}).conv(ccStdcall);
  RegisterExprTemplate("DelphiScript", &PascalTemplate);
  {
    // Every class frees its objects through these (the registries look in the ancestors).
    auto c = u.cls<TObject>();
    c.dtor("Free");
    c.dtor("Destroy");
  }
  // The range test comes first because shifting by a negative count or by 32 or more is undefined.
  // With aset 10 (binary 1010), elem 3 gives true and elem 2 false.
  u.routine("InSet", [](Integer elem, Integer aset) { return elem >= 0 && elem < 32 && ((Cardinal(aset) >> elem) & 1) != 0; },
            {"elem", "aset"});
  u.routine("MkSet", [](Integer argc, Variant* args, Variant& result) {
    Variant r(Integer(0));
    // Elements 1 and 3 give 2 or 8, so 10. Duplicates change nothing, and no elements give 0.
    for (Integer i = 0; i < argc; ++i) r = terrova::VarOr(r, terrova::VarShl(Variant(Integer(1)), args[i].Deref()));
    result = Variant(r.AsInteger());
  }).signature({{"Elements", "Integer", pmArray}}, "Integer");
  u.routine("Chr", [](Byte x) { return AnsiString(1, char(x)); }, {"x"});
  u.routine("CreateObject", &CreateObject).signature({{"AClass", "TClass"}, {"AOwner", "TComponent"}}, "TObject");
  // The number tells the hook which routine called: 1 here, 2 for PrintLn, 0 for PrintClr.
  u.routine("Print", [](const AnsiString& p0) { Print(p0, 1); }, {"p0"});
  u.routine("PrintLn", [](const AnsiString& p0) { Print(p0, 2); }, {"p0"});
  u.routine("PrintClr", [] { Print("", 0); });
}
