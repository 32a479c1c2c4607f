// Content of every clipboard kind: copied from a small fixture and described
// after a paste, the same in the tests and in the probe program.
#pragma once

#include <string>
#include <vector>

class TTerrovaClipboard;

namespace st {
const std::vector<std::string>& ClipKinds();  // "objects", "presenters", "layers", "groups", "points", "component"
void CopyFixture(TTerrovaClipboard* clipboard, const std::string& kind);
// What a paste into fresh stores gives, as text ("" for nothing).
std::string PasteDescription(TTerrovaClipboard* clipboard, const std::string& kind);
}  // namespace st
