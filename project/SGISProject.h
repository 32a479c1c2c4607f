// The project description: title, author, description and version of a
// project, the kind of program it runs in, and free values for scenarios.
#pragma once

#include "ClassesComponents.h"

class TGISEngine;

TR_ENUM(TApplicationType, XTerrova, XPlayer, XORVO, XSreenSaver, XPresentation)

// The project's callback (sender, code, two integers, var text), bound to the
// current project by the project unit; code 100 asks for the build-with version.
using TProjectConnectionLine =
    terrova::Delegate<void(TObject* Sender, Integer Code, Integer Param1, Integer Param2, AnsiString& Text)>;
extern TProjectConnectionLine ProjectConnectionLine;

class TGProject : public TComponent {
  TR_CLASS(TGProject, TComponent)
  TGProject(TComponent* AOwner, TGISEngine* engine, TApplicationType appType);  // CreateEx
  explicit TGProject(TComponent* AOwner) : TGProject(AOwner, nullptr, XTerrova) {}

  // Title, author, description and version back to their defaults, the user values cleared.
  void Clear();

  TApplicationType AppType() const { return fAppType; }
  TGISEngine* GISEngine() const { return fGISEngine; }
  // The form the project shows in: in the editor the form holding the
  // engine's Earth view, in the player and ORVO the main form, else nil (nil
  // too when that is no form). Scripts see it as a TForm.
  TComponent* AppForm() const;
  const AnsiString& aTitle() const { return faTitle; }
  void SetaTitle(const AnsiString& v) { faTitle = v; }
  const AnsiString& Author() const { return fAuthor; }
  void SetAuthor(const AnsiString& v) { fAuthor = v; }
  const AnsiString& Description() const { return fDescription; }
  void SetDescription(const AnsiString& v) { fDescription = v; }
  Integer Version() const { return fVersion; }
  void SetVersion(Integer v) { fVersion = v; }
  // Empty unless the project callback is installed; then its answer to code 100.
  AnsiString BuildWithVersion();

  bool UserBoolean = false;
  Integer UserInteger = 0;
  Double UserReal = 0;
  AnsiString UserString;
  Pointer UserData = nullptr;
  TNotifyEvent OnxUserEvent1, OnxUserEvent2, OnxUserEvent3;

 private:
  TApplicationType fAppType;
  TGISEngine* fGISEngine;
  AnsiString faTitle, fAuthor, fDescription;
  Integer fVersion = 100;
};

void InitSGISProject();
