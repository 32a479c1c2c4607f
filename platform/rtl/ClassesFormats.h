// Classes: the forms of component streams: which one a stream holds, and the
// conversions between the text form and the resource form.
#pragma once

#include "ClassesCore.h"

enum TStreamOriginalFormat { sofUnknown, sofBinary, sofText };

// What the stream holds from its position (which it keeps): the binary form
// ("TPF0", also behind a resource header), the text form ("object",
// "inherited" or "inline" after blanks) or neither.
TStreamOriginalFormat TestStreamFormat(TStream* stream);
// The resource form is a resource header, named after the root's class in
// capitals, then the binary form.
void ObjectResourceToText(TStream* input, TStream* output);
void ObjectTextToResource(TStream* input, TStream* output);
