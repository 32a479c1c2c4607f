// Menus: main and pop-up menus, their items, short cuts and their text.
#pragma once

#include <memory>
#include <vector>

#include "Controls.h"
#include "VclClass.h"

class QMenu;

using TShortCut = Word;
enum : Word { scNone = 0, scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

TR_ENUM(TMenuBreak, mbNone, mbBreak, mbBarBreak)
TR_ENUM(TMenuAutoFlag, maAutomatic, maManual, maParent)
using TMenuItemAutoFlag = TMenuAutoFlag;
TR_ENUM(TFindItemKind, fkCommand, fkHandle, fkShortCut)
TR_ENUM(TPopupAlignment, paLeft, paRight, paCenter)
TR_ENUM(TTrackButton, tbRightButton, tbLeftButton)

inline constexpr const char* cHotkeyPrefix = "&";
inline constexpr const char* cLineCaption = "-";
inline constexpr const char* cDialogSuffix = "...";

TShortCut ShortCut(Word Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, Word& Key, TShiftState& Shift);
// "Shift+Ctrl+S", "F5", "Ctrl+Del" ...; and back (names ignore case; "" for none).
AnsiString ShortCutToText(TShortCut ShortCut);
TShortCut TextToShortCut(const AnsiString& Text);
AnsiString StripHotkey(const AnsiString& Text);  // without the "&" marks ("&&" stays one "&")
AnsiString GetHotkey(const AnsiString& Text);    // the character after a single "&", "" when none
bool AnsiSameCaption(const AnsiString& Text1, const AnsiString& Text2);  // ignoring case and "&"

class TMenu;

class TMenuItem : public TComponent {
  TR_CLASS(TMenuItem, TComponent)
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  AnsiString Caption() const { return fCaption; }
  void SetCaption(const AnsiString& v);
  TR_SETTER_PROPERTY(bool, Checked);
  TR_SETTER_PROPERTY(bool, Enabled);
  TR_SETTER_PROPERTY(bool, Visible);
  TR_SETTER_PROPERTY(bool, Default);
  TR_SETTER_PROPERTY(TShortCut, ShortCut);
  TR_FIELD_PROPERTY(const AnsiString&, Hint)
  TR_FIELD_PROPERTY(Byte, GroupIndex)
  TR_FIELD_PROPERTY_THEN(bool, RadioItem, Changed())
  TR_FIELD_PROPERTY(bool, AutoCheck)
  TR_FIELD_PROPERTY(TMenuBreak, Break)
  TR_FIELD_PROPERTY(Integer, ImageIndex)
  TR_FIELD_PROPERTY(Integer, HelpContext)
  TR_FIELD_PROPERTY(TMenuItemAutoFlag, AutoHotkeys)
  TR_FIELD_PROPERTY(TMenuItemAutoFlag, AutoLineReduction)

  Integer Count() const { return Integer(fItems.size()); }
  TMenuItem* Items(Integer Index) const;  // raises EMenuError out of range
  TMenuItem* Parent() const { return fParent; }
  Integer MenuIndex() const;
  void SetMenuIndex(Integer v);
  void Add(TMenuItem* Item);
  void Insert(Integer Index, TMenuItem* Item);
  void Delete(Integer Index);  // takes the item out (it stays alive)
  void Remove(TMenuItem* Item);
  void Clear();  // frees the sub-items
  Integer IndexOf(TMenuItem* Item) const;
  TMenuItem* Find(const AnsiString& ACaption) const;
  bool IsLine() const { return fCaption == cLineCaption; }
  TMenu* GetParentMenu() const;
  virtual void Click();
  TR_SETTER_PROPERTY(TBasicAction*, Action);
  virtual void ActionChange(TBasicAction* Sender, bool CheckDefaults);
  void InitiateAction();
  Word Command() const { return fCommand; }

  TNotifyEvent OnClick;

  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, Integer Order) override;

 private:
  friend class TMenu;
  void Changed();
  TMenuItem* fParent = nullptr;
  TMenu* fMenu = nullptr;  // set on the root item of a menu
  TBasicAction* fAction = nullptr;
  std::vector<TMenuItem*> fItems;
  AnsiString fCaption, fHint;
  TShortCut fShortCut = 0;
  bool fChecked = false, fEnabled = true, fVisible = true, fDefault = false, fRadioItem = false, fAutoCheck = false;
  Byte fGroupIndex = 0;
  TMenuBreak fBreak = mbNone;
  Integer fImageIndex = -1;
  Integer fHelpContext = 0;
  TMenuItemAutoFlag fAutoHotkeys = maParent, fAutoLineReduction = maParent;
  Word fCommand;
};

class TMenu : public TComponent {
  TR_CLASS(TMenu, TComponent)
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  TMenuItem* Items() const { return fItems.get(); }
  TMenuItem* FindItem(Integer Value, TFindItemKind Kind) const;
  // Clicks the enabled, visible item with this short cut; false when none has it.
  virtual bool IsShortCut(Word Key, TShiftState Shift);
  TR_FIELD_PROPERTY(bool, OwnerDraw)
  TR_FIELD_PROPERTY(TMenuAutoFlag, AutoHotkeys)
  TR_FIELD_PROPERTY(TMenuAutoFlag, AutoLineReduction)
  TR_FIELD_PROPERTY(TBiDiMode, BiDiMode)
  bool ParentBiDiMode() const { return true; }
  bool IsRightToLeft() const { return false; }
  bool HasVisibleItems() const;
  // Called when an item changed; a main menu tells its form.
  virtual void MenuChanged(TMenuItem* Source, bool Rebuild);
  TNotifyEvent OnChange;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, Integer Order) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  std::unique_ptr<TMenuItem> fItems;
  bool fOwnerDraw = false;
  TMenuAutoFlag fAutoHotkeys = maAutomatic, fAutoLineReduction = maAutomatic;
  TBiDiMode fBiDiMode = bdLeftToRight;
};

class TMainMenu : public TMenu {
  TR_CLASS(TMainMenu, TMenu)
  explicit TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
  TR_FIELD_PROPERTY(bool, AutoMerge)
  void Merge(TMainMenu*) {}
  void Unmerge(TMainMenu*) {}
  void MenuChanged(TMenuItem* Source, bool Rebuild) override;

 private:
  bool fAutoMerge = false;
};

class TPopupMenu : public TMenu {
  TR_CLASS(TPopupMenu, TMenu)
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TR_FIELD_PROPERTY(TPopupAlignment, Alignment)
  TR_FIELD_PROPERTY(bool, AutoPopup)
  TR_FIELD_PROPERTY(TComponent*, PopupComponent)
  TPoint PopupPoint() const { return fPopupPoint; }
  TR_FIELD_PROPERTY(TTrackButton, TrackButton)
  // Shows the menu at a screen point (OnPopup first); it does not wait for a choice.
  virtual void Popup(Integer X, Integer Y);
  virtual void DoPopup(TObject* Sender);
  // The menu shown by the last Popup (nullptr before): for tests and closing it.
  QMenu* PopupWidget() const { return fQMenu; }
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The controls that have this menu as their PopupMenu (they lose it when it goes).
  void AddUser(TControl* c) { fUsers.push_back(c); }
  void RemoveUser(TControl* c) { std::erase(fUsers, c); }

  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

 private:
  TPopupAlignment fAlignment = paLeft;
  bool fAutoPopup = true;
  TComponent* fPopupComponent = nullptr;
  TPoint fPopupPoint;
  TTrackButton fTrackButton = tbRightButton;
  QMenu* fQMenu = nullptr;
  std::vector<TControl*> fUsers;
};

TR_EXCEPTION(EMenuError, Exception)

TMenuItem* NewItem(const AnsiString& ACaption, TShortCut AShortCut, bool AChecked, bool AEnabled, TNotifyEvent AOnClick,
                   Integer hCtx, const AnsiString& AName);
TMenuItem* NewLine();
TMenuItem* NewSubMenu(const AnsiString& ACaption, Integer hCtx, const AnsiString& AName,
                      const std::vector<TMenuItem*>& Items, bool AEnabled = true);
TMainMenu* NewMenu(TComponent* Owner, const AnsiString& AName, const std::vector<TMenuItem*>& Items);
TPopupMenu* NewPopupMenu(TComponent* Owner, const AnsiString& AName, TPopupAlignment Alignment, bool AutoPopup,
                         const std::vector<TMenuItem*>& Items);
