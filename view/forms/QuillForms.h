// QuillForms: script forms over the controls layer. The form base of the
// classes made at run time for a unit's form, and the helpers for owners and
// menus. InitQuillForms starts the engine and gives it the form layer
// (QuillCompFiler.h); programs that run scripts with forms call it after InitVcl.
#pragma once

#include "Forms.h"
#include "QuillScriptUnits.h"

class TMenuItem;

class TScriptUnitForm : public TForm {
  QUILL_MODULE_BASE(TScriptUnitForm, TForm)
};

void InitQuillForms();
void DoneQuillForms();

// ---- owners -----------------------------------------------------------------------------
// A control's parent form, else the first form up the owner chain.
TCustomForm* GetOwnerForm(TComponent* Component);
// The first data module up the owner chain, else GetOwnerForm.
TComponent* GetOwnerModule(TComponent* Component);
// "Form1" the form or data module of that name; "Form1.Table1" its component Table1.
TComponent* FindModuleComponent(const AnsiString& Name);

// ---- menus ------------------------------------------------------------------------------
// Removes separators at the start and the end, and every one followed by another.
void TidySeparators(TMenuItem* MenuItem);
// Frees the children; enables the item unless Disable.
void ClearMenu(TMenuItem* MenuItem, bool Disable);
