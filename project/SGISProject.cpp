/*
 * Keeps a project's descriptive values and publishes them as properties, while the build-with
 * version and the form are asked from outside on each call.
 */
#include "SGISProject.h"

#include "EarthViewLink.h"
#include "SGISEngine.h"

TR_CLASS_IMPL(TGProject) {
  c.prop("aTitle", &T::aTitle, &T::SetaTitle);
  c.prop("Author", &T::Author, &T::SetAuthor);
  c.prop("Description", &T::Description, &T::SetDescription);
  c.prop("Version", &T::Version, &T::SetVersion);
  // Has no setter and is therefore read-only; the value is computed on each read.
  c.prop("BuildWithVersion", &T::BuildWithVersion);
  c.prop("OnxUserEvent1", &T::OnxUserEvent1);
  c.prop("OnxUserEvent2", &T::OnxUserEvent2);
  c.prop("OnxUserEvent3", &T::OnxUserEvent3);
}

TProjectConnectionLine ProjectConnectionLine;

// Clear sets the texts, so a new project and a cleared one start with the same defaults.
TGProject::TGProject(TComponent* AOwner, TGISEngine* engine, TApplicationType appType)
    : TComponent(AOwner), fAppType(appType), fGISEngine(engine) {
  Clear();
}

void TGProject::Clear() {
  faTitle = "--None--";
  fAuthor = "--No Name--";
  fDescription = "--No Description--";
  fVersion = 100;
  UserBoolean = false;
  UserInteger = 0;
  UserReal = 0;
  UserString.clear();
  UserData = nullptr;
  OnxUserEvent1.Clear();
  OnxUserEvent2.Clear();
  OnxUserEvent3.Clear();
}

AnsiString TGProject::BuildWithVersion() {
  AnsiString text;
  if (ProjectConnectionLine) ProjectConnectionLine(this, 100, 0, 0, text);
  return text;
}

void InitSGISProject() { RegisterClass(TGProject::StaticClass()); }

// Without an engine the link is asked with a null Earth, and fAppType alone is left to decide.
TComponent* TGProject::AppForm() const {
  return terrova::EarthViewLink().AppForm(fAppType, fGISEngine ? fGISEngine->Earth() : nullptr);
}
