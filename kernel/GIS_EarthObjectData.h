// GIS_EarthObjectData: the object states, the stream flags of an object body
// and the light record that a store keeps for an object that is not loaded.
#pragma once

#include "GIS_EarthStreams.h"

enum TEarthObjectState {
  osNew, osClosed, osHidden, osDiscardable, osBackFace, osFace, osSelected, osValidMER, osRedraw,
  osDeleted, osClipLeft, osClipTop, osClipRight, osClipBottom, osTiny, osVisible
};
TR_ENUM_INFO(TEarthObjectState, osNew, osClosed, osHidden, osDiscardable, osBackFace, osFace, osSelected, osValidMER,
             osRedraw, osDeleted, osClipLeft, osClipTop, osClipRight, osClipBottom, osTiny, osVisible)
// A set of states: bit n is the state of ordinal n.
using TEarthObjectStateSet = Word;
inline constexpr TEarthObjectStateSet OSS(TEarthObjectState s) { return TEarthObjectStateSet(1u << s); }
inline bool HasState(TEarthObjectStateSet set, TEarthObjectState s) { return set & OSS(s); }

// Object flags of the stream body, numbered from 0 (bit value 1 << n).
enum TEarthObjectFlag {
  ofTitle, ofID, ofHeight, of16Bit, ofCompressed, ofSingle, ofLongCount, ofZoomMinMax, ofClosed,
  ofGreatCircle, ofMultiRing, ofGUID
};
TR_ENUM_INFO(TEarthObjectFlag, ofTitle, ofID, ofHeight, of16Bit, ofCompressed, ofSingle, ofLongCount, ofZoomMinMax,
             ofClosed, ofGreatCircle, ofMultiRing, ofGUID)
inline constexpr Word OF(TEarthObjectFlag f) { return Word(1u << f); }

class TEarthObjectData : public TEarthRoot {
  TR_CLASS(TEarthObjectData, TEarthRoot)
  TEarthObjectData() = default;

  virtual void SetPresenterID(Integer id) { fPresenterID = id; }
  virtual TMER GetObjectMER() { return fMER; }
  virtual Integer ObjectInstanceSize();
  void Assign(TPersistent* source) override;

  Integer Index() const { return fIndex; }
  void SetIndex(Integer i) { fIndex = i; }
  Integer PresenterID() const { return fPresenterID; }
  const TMER& ObjectMER() const { return fMER; }  // the cache, as stored
  void SetObjectMER(const TMER& m) { fMER = m; }
  TEarthObjectStateSet State() const { return fState; }
  void SetState(TEarthObjectStateSet s) { fState = s; }
  bool HasState(TEarthObjectState s) const { return fState & OSS(s); }
  void Include(TEarthObjectState s) { fState = TEarthObjectStateSet(fState | OSS(s)); }
  void Exclude(TEarthObjectState s) { fState = TEarthObjectStateSet(fState & ~OSS(s)); }
  Word StreamFlags() const { return fStreamFlags; }
  void SetStreamFlags(Word f) { fStreamFlags = f; }

  TObject* UserObject = nullptr;  // not owned
  Double Value = 0;

 protected:
  Integer fIndex = -1;
  Integer fPresenterID = 0;
  TMER fMER;
  TEarthObjectStateSet fState = 0;
  Word fStreamFlags = 0;
};
