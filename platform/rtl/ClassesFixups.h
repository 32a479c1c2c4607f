// Classes: the component references that wait for the root they name, and
// loading several roots that refer to each other.
#pragma once

#include "ClassesComponents.h"

class TStrings;

// Waiting references are kept by the root being read when they were met and
// name another root ("Root.Component"). Names compare ignoring case.
// The root names that references of root wait for, each once (added to names).
void GetFixupReferenceNames(TComponent* root, TStrings* names);
// The component names of referenceRootName that references of root wait for.
void GetFixupInstanceNames(TComponent* root, const AnsiString& referenceRootName, TStrings* names);
// References of root to oldRootName name newRootName from now on; then they are tried again.
void RedirectFixupReferences(TComponent* root, const AnsiString& oldRootName, const AnsiString& newRootName);
// Drops the references of root (nil: every root) to rootName (empty: every name).
void RemoveFixupReferences(TComponent* root, const AnsiString& rootName);
// Drops the references of one instance (nil: all of them).
void RemoveFixups(TPersistent* instance);

// Between Begin and End (they nest), the roots read and what they load are
// told Loaded only at NotifyGlobalLoading, after all of them were read.
void BeginGlobalLoading();
void NotifyGlobalLoading();
void EndGlobalLoading();
