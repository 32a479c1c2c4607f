/*
 * Collects the names in a script's uses clause through an installed reader or, while none is set,
 * the Pascal one; the atomic pointer lets the reader be swapped while other threads load it.
 */
#include "QuillUses.h"

#include <atomic>
#include <utility>

#include "QuillParser.h"

namespace {
std::atomic<TUsesReader> gReader{nullptr};
}  // namespace

TUsesReader SetUsesReader(TUsesReader reader) { return gReader.exchange(reader); }

void ReadScriptUses(TStrings* script, TStrings* names) {
  TUsesReader reader = gReader.load();
  (reader ? reader : &ReadPascalUses)(script, names);
}

void ReadPascalUses(TStrings* script, TStrings* names) {
  names->Clear();
  if (!script) return;
  TDelphiParser p;
  p.SetLines(script);
  // Positions as (line, column): ordered by line, then column.
  auto find = [&p](Integer id, std::pair<Integer, Integer>& at) {
    p.Reset();
    if (!p.SkipTo(id)) return false;
    at = {p.LineNo, p.TokenColumn()};
    return true;
  };
  std::pair<Integer, Integer> intf, impl, uses;
  const bool hasIntf = find(rwInterface, intf);
  const bool hasImpl = find(rwImplementation, impl);
  // Searched last, because find leaves the parser standing on the token it found and the loop
  // below reads on from there.
  if (!find(rwUses, uses)) return;
  if ((hasIntf && !(intf < uses)) || (hasImpl && !(uses < impl))) return;
  while (p.NextNonComment() != ttEnd) {
    if (p.IsSymbol(';')) return;
    if (!p.IsSymbol(',')) names->Add(p.TokenString());
  }
}
