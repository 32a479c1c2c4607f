// GIS_EarthEvents: the event types of an Earth view, which the models behind
// the view (the project's GIS engine) relay without knowing the control.
#pragma once

#include "GIS_Classes.h"
#include "GIS_SysUtils.h"

class TGXML_Document;

using TEarthObjectEvent = TEarthObjectNotifyEvent;
using TEarthSourceEvent = terrova::Delegate<void(TCustomEarth* Sender, TEarthObjectStore* ObjectSource)>;
using TEarthPresenterStoreEvent = terrova::Delegate<void(TObject* Sender, TEarthPresenterStore* PresenterStore)>;
using TEarthProgressEvent =
    terrova::Delegate<void(TCustomEarth* Sender, TGISProgressMessage MsgType, const AnsiString& MsgText, bool& Abort)>;
using TEarthEnvironmentEvent = terrova::Delegate<void(TCustomEarth* Sender, TGXML_Document* Document)>;
using TEarthDirectoryNotFound = terrova::Delegate<void(TCustomEarth* Sender, AnsiString& DirectoryName)>;
using TEarthFileNotFound = terrova::Delegate<void(TCustomEarth* Sender, AnsiString& Filename, bool& TryFilename)>;
using TObjectStoreNotifyEvent = terrova::Delegate<void(TObject* Sender, TEarthObjectStore* ObjectStore)>;
