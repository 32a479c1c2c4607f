// Clipbrd: the system clipboard (text, pictures, component streams and
// formats of our own), over Qt's clipboard.
#pragma once

#include <vector>

#include "Controls.h"

enum : Word {
  CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_DIB = 8, CF_UNICODETEXT = 13, CF_ENHMETAFILE = 14,
  CF_HDROP = 15
};
// The formats the clipboard unit registers at start-up (numbers from 0xC000).
extern Word CF_PICTURE;
extern Word CF_COMPONENT;

// A format of our own by name (the same name gives the same number).
Word RegisterClipboardFormat(const AnsiString& Name);
AnsiString GetClipboardFormatName(Word Format);  // "" for the standard formats

class TClipboard : public TPersistent {
  TR_CLASS(TClipboard, TPersistent)
  TClipboard();
  ~TClipboard() override;
  AnsiString AsText();
  void SetAsText(const AnsiString& Value);
  // Pictures and graphics go on as images; the clipboard's image comes back
  // into a picture or bitmap.
  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  void Clear();
  // Between Open and Close the formats set go on the clipboard together.
  void Open();
  void Close();
  bool HasFormat(Word Format);
  Integer FormatCount();
  Word Formats(Integer Index);
  // A component (and its children) as a component stream, and back.
  void SetComponent(TComponent* Component);
  TComponent* GetComponent(TComponent* Owner, TComponent* Parent);
  // The bytes of a format, empty when the clipboard has none.
  std::vector<Byte> GetAsBytes(Word Format);
  void SetAsBytes(Word Format, const std::vector<Byte>& Data);
  Cardinal GetAsHandle(Word) { return 0; }
  void SetAsHandle(Word, Cardinal) {}

 private:
  struct Pending;
  void Put(const std::function<void(class QMimeData*)>& fill);
  Integer fOpenCount = 0;
  std::unique_ptr<Pending> fPending;
};

TClipboard* Clipboard();
TClipboard* SetClipboard(TClipboard* NewClipboard);  // answers the previous one (not freed)
