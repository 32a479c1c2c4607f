// Classes: the forms of component streams: which one a stream holds, the
// conversions between the text form and the resource form, and the lookup of
// the classes registered for streaming.
#pragma once

#include "ClassesCore.h"

class TCollection;
class TComponent;

enum TStreamOriginalFormat { sofUnknown, sofBinary, sofText };

// What the stream holds from its position (which it keeps): the binary form
// ("TPF0", also behind a resource header), the text form ("object",
// "inherited" or "inline" after blanks) or neither.
TStreamOriginalFormat TestStreamFormat(TStream* stream);
// The resource form is a resource header, named after the root's class in
// capitals, then the binary form.
void ObjectResourceToText(TStream* input, TStream* output);
void ObjectTextToResource(TStream* input, TStream* output);

// Two collections of one class whose items stream the same (each written
// with its owner component as root); nil equals only nil.
bool CollectionsEqual(TCollection* c1, TCollection* c2, TComponent* owner1, TComponent* owner2);

// Finds classes registered for streaming by name, only those descending from
// the class given (any without one).
class TClassFinder : public TObject {
  TR_CLASS(TClassFinder, TObject)
  explicit TClassFinder(TClass ancestor = nullptr, bool includeActiveGroups = false)
      : fAncestor(ancestor) { (void)includeActiveGroups; }  // one group: every registered class
  TClass GetClass(const AnsiString& name) const;

 private:
  TClass fAncestor;
};
