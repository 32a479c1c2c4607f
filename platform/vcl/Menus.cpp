/*
 * Keeps a tree of menu items, turns short cuts into text and back, and mirrors the tree into Qt
 * menus. Every menu owns a hidden root item, and a change to an item climbs through the parents to
 * that root, whose menu then tells its listeners. Qt actions are built from the items in one
 * direction only; a triggered action calls the item's Click, which runs its action or its handler.
 * Short cuts are matched here against the tree and shown in Qt merely as text. An item lies in at
 * most one parent, which frees it on destruction.
 */
#include "Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "ActnList.h"
#include "Forms.h"
#include "VclBridge.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

// ---- short cuts and their text ------------------------------------------------------------------

TShortCut ShortCut(Word Key, TShiftState Shift) {
  // The key must fit the low byte, because the modifier bits start at 0x2000. Ctrl+S, for example,
  // packs to 0x53 | 0x4000 = 0x4053. The result 0 stands for no short cut.
  if (Key & 0xFF00) return 0;
  TShortCut r = Key;
  if (Shift.Contains(ssShift)) r |= scShift;
  if (Shift.Contains(ssCtrl)) r |= scCtrl;
  if (Shift.Contains(ssAlt)) r |= scAlt;
  return r;
}

// The reverse of ShortCut: the low byte is the key and each modifier bit is tested on its own.
// 0x4053 gives key 0x53 and ssCtrl.
void ShortCutToKey(TShortCut s, Word& Key, TShiftState& Shift) {
  Key = s & 0xFF;
  Shift = TShiftState();
  if (s & scShift) Shift.Include(ssShift);
  if (s & scCtrl) Shift.Include(ssCtrl);
  if (s & scAlt) Shift.Include(ssAlt);
}

namespace {
struct KeyName {
  Word Key;
  const char* Name;
};
// These names are written by ShortCutToText and also matched by TextToShortCut, so two keys must
// not share a name, even in different case; otherwise the lower key code would win on the way
// back.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},       {VK_ESCAPE, "Esc"},    {VK_RETURN, "Enter"},  {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},     {VK_END, "End"},       {VK_HOME, "Home"},     {VK_LEFT, "Left"},
    {VK_UP, "Up"},       {VK_RIGHT, "Right"},   {VK_DOWN, "Down"},     {VK_INSERT, "Ins"},    {VK_DELETE, "Del"},
    {VK_MULTIPLY, "Num *"}, {VK_ADD, "Num +"},  {VK_SUBTRACT, "Num -"}, {VK_DECIMAL, "Num Del"}, {VK_DIVIDE, "Num /"},
    {VK_OEM_1, ";"},     {VK_OEM_PLUS, "="},    {VK_OEM_COMMA, ","},   {VK_OEM_MINUS, "-"},   {VK_OEM_PERIOD, "."},
    {VK_OEM_2, "/"},     {VK_OEM_3, "`"},       {VK_OEM_4, "["},       {VK_OEM_5, "\\"},      {VK_OEM_6, "]"},
    {VK_OEM_7, "'"},
};

// Letters and digits have key codes equal to their characters; function and number pad keys are
// counted from the first of their run, so VK_F1 + 4 gives "F5". An empty result means that the key
// has no name, and both conversions rely on that.
AnsiString KeyText(Word key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return AnsiString(1, char(key));
  if (key >= VK_F1 && key <= VK_F24) return "F" + IntToStr(Integer(key - VK_F1 + 1));
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return "Num " + IntToStr(Integer(key - VK_NUMPAD0));
  for (const KeyName& k : kKeyNames)
    if (k.Key == key) return k.Name;
  return {};
}
}  // namespace

// A key without a name gives an empty text even when modifier bits are set, so a lone "Ctrl+" is
// not produced.
AnsiString ShortCutToText(TShortCut s) {
  AnsiString name = KeyText(s & 0xFF);
  if (name.empty()) return {};
  AnsiString r;
  if (s & scShift) r += "Shift+";
  if (s & scCtrl) r += "Ctrl+";
  if (s & scAlt) r += "Alt+";
  return r + name;
}

// Peels modifier names off the front until a pass finds none, so they may come in any order.
// "ctrl+shift+s" loses "ctrl+" in the first pass and "shift+" in the second, leaving "s", which
// gives 0x53 | 0x6000 = 0x6053.
TShortCut TextToShortCut(const AnsiString& Text) {
  AnsiString rest = Text;
  TShortCut mods = 0;
  for (;;) {
    struct Mod {
      const char* Name;
      TShortCut Bit;
    };
    bool found = false;
    for (Mod m : {Mod{"Shift+", scShift}, Mod{"Ctrl+", scCtrl}, Mod{"Alt+", scAlt}}) {
      size_t n = std::strlen(m.Name);
      // The text must be longer than the prefix, so that something is left to name the key.
      // "Ctrl+" alone is kept whole, matches no key below and gives 0.
      if (rest.size() > n && SameText(rest.substr(0, n), m.Name)) {
        mods |= m.Bit;
        rest = rest.substr(n);
        found = true;
      }
    }
    if (!found) break;
  }
  if (rest.empty()) return 0;
  // Tries the key codes through KeyText instead of keeping a second table, so whatever
  // ShortCutToText can write is also understood here.
  for (Integer k = 1; k < 0x100; ++k) {
    AnsiString name = KeyText(Word(k));
    if (!name.empty() && SameText(name, rest)) return TShortCut(k | mods);
  }
  return 0;
}

AnsiString StripHotkey(const AnsiString& Text) {
  AnsiString r;
  for (size_t i = 0; i < Text.size(); ++i) {
    // "Save && E&xit" becomes "Save & Exit". A single mark at the very end has nothing to
    // underline and is dropped as well.
    if (Text[i] == '&') {
      if (i + 1 < Text.size() && Text[i + 1] == '&') {
        r += '&';
        ++i;
      }
      continue;
    }
    r += Text[i];
  }
  return r;
}

// A doubled mark is skipped as a pair, so its second half is not taken for a prefix: "A&&&B"
// answers "B". The bound i + 1 leaves out a mark at the end and also covers the empty text.
AnsiString GetHotkey(const AnsiString& Text) {
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != '&') continue;
    if (Text[i + 1] == '&') {
      ++i;
      continue;
    }
    return AnsiString(1, Text[i + 1]);
  }
  return {};
}

bool AnsiSameCaption(const AnsiString& Text1, const AnsiString& Text2) {
  return AnsiSameText(StripHotkey(Text1), StripHotkey(Text2));
}

// ---- menu items ------------------------------------------------------------------------------------

TR_CLASS_IMPL(TMenuItem) {
  // The defaults given here repeat the initial values of the fields in the class, so the two must
  // be changed together.
  c.prop("Action", &T::Action, &T::SetAction);
  c.prop("AutoCheck", &T::AutoCheck, &T::SetAutoCheck).Default(false);
  c.prop("AutoHotkeys", &T::AutoHotkeys, &T::SetAutoHotkeys).Default(maParent);
  c.prop("AutoLineReduction", &T::AutoLineReduction, &T::SetAutoLineReduction).Default(maParent);
  c.prop("Break", &T::Break, &T::SetBreak).Default(mbNone);
  c.prop("Caption", &T::Caption, &T::SetCaption).Type(TypeInfo_TCaption());
  c.prop("Checked", &T::Checked, &T::SetChecked).Default(false);
  c.prop("Default", &T::Default, &T::SetDefault).Default(false);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("GroupIndex", &T::GroupIndex, &T::SetGroupIndex).Default(Byte(0));
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
  c.prop("Hint", &T::Hint, &T::SetHint);
  c.prop("ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
  c.prop("RadioItem", &T::RadioItem, &T::SetRadioItem).Default(false);
  c.prop("ShortCut", &T::ShortCut, &T::SetShortCut).Type(TypeInfo_TShortCut()).Default(Word(0));
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnClick", &T::OnClick);
}

namespace {
// Source of the numbers that items get as their command on creation and that FindItem looks up
// with fkCommand.
Word gNextCommand = 1;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), fCommand(gNextCommand++) {}

// Lets go of the action and the parent before the sub-items are freed. Each freed sub-item removes
// itself from fItems through its own destructor, which is what brings the loop to its end.
TMenuItem::~TMenuItem() {
  SetAction(nullptr);
  if (fParent) fParent->Remove(this);
  while (!fItems.empty()) fItems.back()->Free();
}

TMenuItem* TMenuItem::Items(Integer Index) const {
  if (Index < 0 || size_t(Index) >= fItems.size()) throw EMenuError("Menu index out of range");
  return fItems[size_t(Index)];
}

Integer TMenuItem::IndexOf(TMenuItem* Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : Integer(it - fItems.begin());
}

Integer TMenuItem::MenuIndex() const { return fParent ? fParent->IndexOf(const_cast<TMenuItem*>(this)) : -1; }

// The wanted place is clamped to the list and then counted with the item already taken out. Moving
// A in A, B, C to 2 erases it first (B, C) and inserts at 2, giving B, C, A. Without a parent
// nothing happens.
void TMenuItem::SetMenuIndex(Integer v) {
  if (!fParent) return;
  TMenuItem* p = fParent;
  Integer cur = p->IndexOf(this);
  if (v < 0) v = 0;
  if (v >= p->Count()) v = p->Count() - 1;
  if (cur == v) return;
  p->fItems.erase(p->fItems.begin() + cur);
  p->fItems.insert(p->fItems.begin() + v, this);
  p->Changed();
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// All checks come before the first change, so an exception leaves both items as they were. An item
// that already has a parent must be removed from it first.
void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item) return;
  if (Item->fParent) throw EMenuError("Menu inserted twice");
  if (Index < 0 || Index > Count()) throw EMenuError("Menu index out of range");
  // Walks from this item up to the root, so that neither the item itself nor one of the menus it
  // lies in can become its own sub-item; such a ring would make the recursive walks endless.
  for (TMenuItem* p = this; p; p = p->fParent)
    if (p == Item) throw EMenuError("Menu inserted twice");
  fItems.insert(fItems.begin() + Index, Item);
  Item->fParent = this;
  Changed();
}

// Changed is called on this item rather than on the removed one, which no longer has a way up to
// the menu.
void TMenuItem::Delete(Integer Index) {
  TMenuItem* item = Items(Index);
  fItems.erase(fItems.begin() + Index);
  item->fParent = nullptr;
  Changed();
}

void TMenuItem::Remove(TMenuItem* Item) {
  Integer i = IndexOf(Item);
  if (i < 0) throw EMenuError("Sub-menu is not in menu");
  Delete(i);
}

// Frees from the end. Each sub-item's destructor takes it out of fItems, so the list shrinks
// without an erase here.
void TMenuItem::Clear() {
  while (!fItems.empty()) fItems.back()->Free();
}

// Looks at direct sub-items only and answers the first match; "&File" and "file" count as the same
// caption.
TMenuItem* TMenuItem::Find(const AnsiString& ACaption) const {
  for (TMenuItem* i : fItems)
    if (AnsiSameCaption(i->fCaption, ACaption)) return i;
  return nullptr;
}

// Only the root item has fMenu set, so a tree that is not in a menu yet answers nullptr.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->fParent) i = i->fParent;
  return i->fMenu;
}

void TMenuItem::Changed() {
  if (TMenu* m = GetParentMenu(); m && !m->ComponentState().Contains(csDestroying)) m->MenuChanged(this, true);
}

void TMenuItem::SetCaption(const AnsiString& v) {
  if (terrova::StoreIfChanged(fCaption, v)) Changed();
}

// Siblings of the same radio group are unchecked directly in their fields, not through SetChecked,
// so the whole switch is reported by the single Changed at the end.
void TMenuItem::SetChecked(bool v) {
  if (!terrova::StoreIfChanged(fChecked, v)) return;
  if (v && fRadioItem && fParent)
    for (TMenuItem* s : fParent->fItems)
      if (s != this && s->fRadioItem && s->fGroupIndex == fGroupIndex) s->fChecked = false;
  Changed();
}

void TMenuItem::SetEnabled(bool v) {
  if (terrova::StoreIfChanged(fEnabled, v)) Changed();
}

void TMenuItem::SetVisible(bool v) {
  if (terrova::StoreIfChanged(fVisible, v)) Changed();
}

// The loop also clears this item, therefore fDefault is set after it.
void TMenuItem::SetDefault(bool v) {
  if (fDefault == v) return;
  if (v && fParent)
    for (TMenuItem* s : fParent->fItems) s->fDefault = false;
  fDefault = v;
  Changed();
}

void TMenuItem::SetShortCut(TShortCut v) {
  if (terrova::StoreIfChanged(fShortCut, v)) Changed();
}

void TMenuItem::SetAction(TBasicAction* v) { LinkAction(this, fAction, v); }

// With CheckDefaults the action fills in only what the item still has at its initial value: a
// caption of its own stays, and an item already disabled or hidden is not switched on again.
// Without it the action's values overwrite all of these properties.
void TMenuItem::ActionChange(TBasicAction* Sender, bool CheckDefaults) {
  auto* a = Cast<TCustomAction>(Sender);
  if (!a) return;
  if (!CheckDefaults || fCaption.empty()) SetCaption(a->Caption());
  if (!CheckDefaults || !fChecked) SetChecked(a->Checked());
  if (!CheckDefaults || fEnabled) SetEnabled(a->Enabled());
  if (!CheckDefaults || fHint.empty()) SetHint(a->Hint());
  if (!CheckDefaults || fImageIndex < 0) SetImageIndex(a->ImageIndex());
  if (!CheckDefaults || fShortCut == 0) SetShortCut(a->ShortCut());
  if (!CheckDefaults || fVisible) SetVisible(a->Visible());
  if (!CheckDefaults || fHelpContext == 0) SetHelpContext(a->HelpContext());
  if (!CheckDefaults || !fAutoCheck) SetAutoCheck(a->AutoCheck());
}

void TMenuItem::InitiateAction() {
  if (fAction) fAction->Update();
}

void TMenuItem::Click() {
  if (!fEnabled) return;
  // An action checks itself when it checks automatically.
  if (ClickAction(this, fAction)) return;
  // The check mark flips before the handler runs, so OnClick sees the new state.
  if (fAutoCheck) SetChecked(!fChecked);
  if (OnClick) OnClick(this);
}

// A top-level item names the menu as its parent, not the hidden root item. SetParentComponent
// takes the same view and adds to the root when it is given a menu.
TComponent* TMenuItem::GetParentComponent() {
  if (fParent && fParent->fMenu) return fParent->fMenu;
  return fParent;
}

void TMenuItem::SetParentComponent(TComponent* Value) {
  // Insert refuses an item that still has a parent, so it is taken out of the old one first.
  if (fParent) fParent->Remove(this);
  if (auto* m = Cast<TMenu>(Value)) m->Items()->Add(this);
  else if (auto* i = Cast<TMenuItem>(Value)) i->Add(this);
}

void TMenuItem::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TMenuItem* i : fItems)
    if (i->Owner() == Root) Proc(i);
}

void TMenuItem::SetChildOrder(TComponent* Child, Integer Order) {
  if (auto* i = Cast<TMenuItem>(Child); i && i->fParent == this) i->SetMenuIndex(Order);
}

// ---- menus --------------------------------------------------------------------------------------------

TR_CLASS_IMPL(EMenuError) {}
TR_CLASS_IMPL(TMenu) {}

// The root item has no owner; the unique_ptr alone decides how long it lives.
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), fItems(std::make_unique<TMenuItem>(nullptr)) {
  fItems->fMenu = this;
}

TMenu::~TMenu() {
  // Cut the link before the items go. Each dying item makes its parent call Changed, which would
  // otherwise reach this half-destroyed menu.
  fItems->fMenu = nullptr;
  fItems.reset();
}

namespace {
// Searches depth first, an item before its own sub-items. The value 0 does not match as a short
// cut, since items without one hold 0; kinds other than fkShortCut compare the command.
TMenuItem* FindIn(TMenuItem* item, Integer value, TFindItemKind kind) {
  for (Integer i = 0; i < item->Count(); ++i) {
    TMenuItem* s = item->Items(i);
    bool hit = kind == fkShortCut ? s->ShortCut() == value && value != 0 : s->Command() == value;
    if (hit) return s;
    if (TMenuItem* f = FindIn(s, value, kind)) return f;
  }
  return nullptr;
}

// The item and every menu it lies in are enabled and visible (the menu's root item does not count).
bool AllEnabled(TMenuItem* i) {
  for (; i && i->Parent(); i = i->Parent())
    if (!i->Enabled() || !i->Visible()) return false;
  return true;
}
}  // namespace

TMenuItem* TMenu::FindItem(Integer Value, TFindItemKind Kind) const { return FindIn(fItems.get(), Value, Kind); }

// Only the first item found for the short cut counts. If it, or a menu it lies in, is disabled or
// hidden, the answer is false and nothing is clicked.
bool TMenu::IsShortCut(Word Key, TShiftState Shift) {
  TShortCut s = ::ShortCut(Key, Shift);
  if (!s) return false;
  TMenuItem* item = FindItem(s, fkShortCut);
  if (!item || !AllEnabled(item)) return false;
  item->Click();
  return true;
}

bool TMenu::HasVisibleItems() const {
  for (Integer i = 0; i < fItems->Count(); ++i)
    if (fItems->Items(i)->Visible()) return true;
  return false;
}

void TMenu::MenuChanged(TMenuItem*, bool) { CallHandler(OnChange, this); }

void TMenu::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  DefineDesignPosition(this, Filer);
}

void TMenu::GetChildren(const TGetChildProc& Proc, TComponent* Root) { fItems->GetChildren(Proc, Root); }

void TMenu::SetChildOrder(TComponent* Child, Integer Order) { fItems->SetChildOrder(Child, Order); }

TR_CLASS_IMPL(TMainMenu) {
  c.prop("AutoHotkeys", &T::AutoHotkeys, &T::SetAutoHotkeys).Default(maAutomatic);
  c.prop("AutoLineReduction", &T::AutoLineReduction, &T::SetAutoLineReduction).Default(maAutomatic);
  c.prop("AutoMerge", &T::AutoMerge, &T::SetAutoMerge).Default(false);
  c.prop("BiDiMode", &T::BiDiMode, &T::SetBiDiMode).Default(bdLeftToRight);
  c.prop("OwnerDraw", &T::OwnerDraw, &T::SetOwnerDraw).Default(false);
  c.prop("OnChange", &T::OnChange);
}

void TMainMenu::MenuChanged(TMenuItem* Source, bool Rebuild) {
  TMenu::MenuChanged(Source, Rebuild);
  // Screen is tested in the loop condition because menus can change while there is no screen
  // object.
  for (Integer i = 0; Screen && i < Screen->CustomFormCount(); ++i)
    if (TCustomForm* f = Screen->CustomForms(i); f->Menu() == this) f->MenuChanged();
}

TR_CLASS_IMPL(TPopupMenu) {
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(paLeft);
  c.prop("AutoHotkeys", &T::AutoHotkeys, &T::SetAutoHotkeys).Default(maAutomatic);
  c.prop("AutoLineReduction", &T::AutoLineReduction, &T::SetAutoLineReduction).Default(maAutomatic);
  c.prop("AutoPopup", &T::AutoPopup, &T::SetAutoPopup).Default(true);
  c.prop("BiDiMode", &T::BiDiMode, &T::SetBiDiMode).Default(bdLeftToRight);
  c.prop("OwnerDraw", &T::OwnerDraw, &T::SetOwnerDraw).Default(false);
  c.prop("TrackButton", &T::TrackButton, &T::SetTrackButton).Default(tbRightButton);
  c.prop("OnChange", &T::OnChange);
  c.prop("OnClose", &T::OnClose);
  c.prop("OnPopup", &T::OnPopup);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() {
  // Works on a copy, because a control that gives up its menu may call RemoveUser and change
  // fUsers during the loop.
  std::vector<TControl*> users = fUsers;
  for (TControl* c : users) c->SetPopupMenu(nullptr);
  if (fQMenu) {
    // Hiding comes first, so that aboutToHide still finds this object alive; the widget itself is
    // left to the event loop to delete.
    fQMenu->hide();
    fQMenu->deleteLater();
  }
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fPopupComponent) fPopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* Sender) { CallHandler(OnPopup, Sender); }

namespace {
void InitiateActions(TMenuItem* item) {
  for (Integer i = 0; i < item->Count(); ++i) {
    item->Items(i)->InitiateAction();
    InitiateActions(item->Items(i));
  }
}
}  // namespace

// The order matters: OnPopup may change the items, then the actions bring their state up to date,
// and only then is the Qt menu filled from the result.
void TPopupMenu::Popup(Integer X, Integer Y) {
  fPopupPoint = {X, Y};
  DoPopup(this);
  InitiateActions(Items());
  terrova::EnsureQtApplication();
  // The widget is made once and refilled on later calls, so OnClose is connected only once.
  if (!fQMenu) {
    fQMenu = new QMenu();
    QObject::connect(fQMenu, &QMenu::aboutToHide, [this] {
      terrova::CallGuarded(this, [&] {
        if (OnClose) OnClose(this);
      });
    });
  }
  BuildMenu(fQMenu, Items());
  QPoint at(X, Y);
  // The size is asked for after filling, since it depends on the items. With X = 300 and a width
  // of 120, paRight starts the menu at 180 and paCenter at 240.
  QSize sz = fQMenu->sizeHint();
  if (fAlignment == paRight) at.rx() -= sz.width();
  else if (fAlignment == paCenter) at.rx() -= sz.width() / 2;
  fQMenu->popup(at);
}

// ---- Qt menus -----------------------------------------------------------------------------------------

namespace terrova::vcl {

namespace {
void AddItems(QWidget* target, TMenuItem* item, bool bar) {
  // The groups live for one call, so radio items exclude each other only within the same sub-menu
  // and the same GroupIndex.
  std::map<Byte, QActionGroup*> groups;
  for (Integer i = 0; i < item->Count(); ++i) {
    TMenuItem* s = item->Items(i);
    if (!s->Visible()) continue;
    if (s->IsLine()) {
      auto* sep = new QAction(target);
      sep->setSeparator(true);
      target->addAction(sep);
      continue;
    }
    QString text = QStr(s->Caption());
    AnsiString sc = ShortCutToText(s->ShortCut());
    // QMenu shows the text after a tab in its short cut column. The action gets no Qt short cut,
    // so the key is left to IsShortCut and does not fire twice.
    if (!sc.empty() && !bar) text += "\t" + QStr(sc);
    if (s->Count() > 0) {
      auto* sub = new QMenu(text, target);
      sub->setEnabled(s->Enabled());
      AddItems(sub, s, false);
      target->addAction(sub->menuAction());
      continue;
    }
    auto* a = new QAction(text, target);
    a->setEnabled(s->Enabled());
    if (s->Checked() || s->AutoCheck() || s->RadioItem()) {
      a->setCheckable(true);
      a->setChecked(s->Checked());
    }
    if (s->RadioItem()) {
      QActionGroup*& g = groups[s->GroupIndex()];
      if (!g) g = new QActionGroup(target);
      g->addAction(a);
    }
    if (s->Default()) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    if (!s->Hint().empty()) a->setStatusTip(QStr(GetLongHint(s->Hint())));
    // The action holds a plain pointer to the item, so the item must outlive it or the Qt menu
    // must be rebuilt first.
    QObject::connect(a, &QAction::triggered, [s] { terrova::CallGuarded(s, [&] { s->Click(); }); });
    target->addAction(a);
  }
}

// An action made for a plain item or a line is a child of the widget. A sub-menu's action belongs
// to its QMenu, so there the menu is deleted instead. Deletion is deferred because a rebuild can
// start inside the triggered signal of one of these actions.
void ClearActions(QWidget* w) {
  for (QAction* a : w->actions()) {
    w->removeAction(a);
    if (a->parent() == w) a->deleteLater();
    else if (QMenu* m = a->menu(); m && m->parent() == w) m->deleteLater();
  }
  for (QMenu* m : w->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) m->deleteLater();
}
}  // namespace

void BuildMenuBar(QMenuBar* bar, TMainMenu* menu) {
  ClearActions(bar);
  if (menu) AddItems(bar, menu->Items(), true);
}

void BuildMenu(QMenu* qmenu, TMenuItem* item) {
  ClearActions(qmenu);
  AddItems(qmenu, item, false);
}

}  // namespace terrova::vcl

// ---- building menus in code ---------------------------------------------------------------------------

TMenuItem* NewItem(const AnsiString& ACaption, TShortCut AShortCut, bool AChecked, bool AEnabled, TNotifyEvent AOnClick,
                   Integer hCtx, const AnsiString& AName) {
  // The item has no owner. Once added to a menu it is freed by its parent; until then the caller
  // must free it.
  auto* i = new TMenuItem(nullptr);
  i->SetName(AName);
  i->SetCaption(ACaption);
  i->SetShortCut(AShortCut);
  i->SetChecked(AChecked);
  i->SetEnabled(AEnabled);
  i->OnClick = AOnClick;
  i->SetHelpContext(hCtx);
  return i;
}

TMenuItem* NewLine() {
  auto* i = new TMenuItem(nullptr);
  i->SetCaption(cLineCaption);
  return i;
}

TMenuItem* NewSubMenu(const AnsiString& ACaption, Integer hCtx, const AnsiString& AName,
                      const std::vector<TMenuItem*>& Items, bool AEnabled) {
  TMenuItem* i = NewItem(ACaption, 0, false, AEnabled, nullptr, hCtx, AName);
  for (TMenuItem* s : Items) i->Add(s);
  return i;
}

namespace {
template <class M> M* NewMenuOf(TComponent* Owner, const AnsiString& AName, const std::vector<TMenuItem*>& Items) {
  auto* m = new M(Owner);
  m->SetName(AName);
  for (TMenuItem* s : Items) m->Items()->Add(s);
  return m;
}
}  // namespace

TMainMenu* NewMenu(TComponent* Owner, const AnsiString& AName, const std::vector<TMenuItem*>& Items) {
  return NewMenuOf<TMainMenu>(Owner, AName, Items);
}

TPopupMenu* NewPopupMenu(TComponent* Owner, const AnsiString& AName, TPopupAlignment Alignment, bool AutoPopup,
                         const std::vector<TMenuItem*>& Items) {
  TPopupMenu* m = NewMenuOf<TPopupMenu>(Owner, AName, Items);
  m->SetAlignment(Alignment);
  m->SetAutoPopup(AutoPopup);
  return m;
}
