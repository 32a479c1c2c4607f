/*
 * Binds the file library for scripts: the library, a single file of it, and the list that gives
 * files by index.
 */
#include "ClassesStreams.h"
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SBaseFilesLibrary.h"

TR_IMPORT_UNIT(SBaseFilesLibrary_imp) {
  {
    auto c = u.cls<TBaseFilesLibrary>();
    QB_METHOD(c, SaveToPath).names({"p0"});
    QB_METHOD(c, ItemIndex).names({"p0"});
    QB_METHOD(c, GetResByName).names({"p0"});
    QB_METHOD(c, GetResByIndex).names({"p0"});
    QB_METHOD(c, GetFileAsStream).names({"p0"});
    QB_METHOD(c, Clear);
  }
  {
    auto c = u.cls<TxFile>();
    QB_METHOD(c, SaveToStream).names({"p0"});
    QB_METHOD(c, LoadFromStream).names({"p0"});
    QB_METHOD(c, SaveToFile).names({"p0"});
    QB_METHOD(c, LoadFromFile).names({"p0"});
    QB_METHOD(c, GetAsStream);
    // No setter is named, so scripts can only read it.
    c.prop<&TxFile::AsStream>("AsStream");
  }
  {
    // The owning library: the only owner a file list has.
    auto c = u.cls<TxFiles>();
    // Scripts are shown the owner as a TPersistent, though the constructor bound here takes a
    // TBaseFilesLibrary.
    c.ctor<TBaseFilesLibrary*>("Create").signature({{"p0", "TPersistent"}}, "TxFiles");
    // As the default property, list[i] means list.Items[i].
    c.indexed<&TxFiles::Items, &TxFiles::SetItems>("Items", {"p0"}).isDefault();
  }
  u.enumConsts<TStoreMode>();
}
