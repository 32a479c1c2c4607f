// GIS_ProjectionsMore: azimuthal, equidistant, equal-area, conic, Bonne,
// sinusoidal and gnomonic models on the plate carree base.
#pragma once

#include "GIS_Projections.h"

namespace terrova {
// A model on the plate carree base that projects each point's unit vector
// through Self::Project (wrapped: see VectorPointToXY).
template <class Self, bool Wrapped> class TVectorProjectedPrj : public TCartesianPrj {
 public:
  using TCartesianPrj::TCartesianPrj;
  // This base reaches &Self::Project from outside Self, so each model must keep Project public
  // with a signature that Vector accepts. The address is bound at compile time and no virtual call
  // is involved.
  Integer PointStoreToXY(TPointStore* points, Integer iStart, bool) override {
    return VectorStoreToXY(points, iStart, Wrapped, Vector(&Self::Project));
  }
  // A single point goes through the same Project and the same Wrapped flag as a whole store, so
  // the two paths must be changed together.
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override {
    return VectorPointToXY(ptLL, iIndex, Wrapped, Vector(&Self::Project));
  }
};
}  // namespace terrova

class TAzimuthal2EquidistantPrj : public terrova::TVectorProjectedPrj<TAzimuthal2EquidistantPrj, true> {
  // The declared parent is TCartesianPrj, which leaves the template layer out of the class chain
  // that this macro records.
  TR_CLASS(TAzimuthal2EquidistantPrj, TCartesianPrj)
  explicit TAzimuthal2EquidistantPrj(TEarthProjection* projection);
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void PaintSurface() override;
  bool Project(TPoint& s, double x, double y, double z);
};

// Self stays TAzimuthal2EquidistantPrj in the inherited overrides, so a Project declared here
// would hide the parent's without being called by them. Changing the formula for this class alone
// means overriding PointStoreToXY and PointLLToXY as well.
class TAzimuthalEquidistantPrj : public TAzimuthal2EquidistantPrj {
  TR_CLASS(TAzimuthalEquidistantPrj, TAzimuthal2EquidistantPrj)
  using TAzimuthal2EquidistantPrj::TAzimuthal2EquidistantPrj;
};

class TEquidistantPrj : public terrova::TVectorProjectedPrj<TEquidistantPrj, true> {
  TR_CLASS(TEquidistantPrj, TCartesianPrj)
  explicit TEquidistantPrj(TEarthProjection* projection);
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void PaintSurface() override;
  bool Project(TPoint& s, double x, double y, double z);
};

// Works from longitude and latitude directly instead of unit vectors. The two models derived from
// it add only a constructor, so they share these formulas and can differ only in the state they
// set up.
class TCylEqualAreaPrj : public TCartesianPrj {
  TR_CLASS(TCylEqualAreaPrj, TCartesianPrj)
  using TCartesianPrj::TCartesianPrj;
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;

 protected:
  void BuildFrame(TFrame& f) override;
};

class TBehrmannCylEqualAreaPrj : public TCylEqualAreaPrj {
  TR_CLASS(TBehrmannCylEqualAreaPrj, TCylEqualAreaPrj)
  explicit TBehrmannCylEqualAreaPrj(TEarthProjection* projection);
};

class TPetersPrj : public TCylEqualAreaPrj {
  TR_CLASS(TPetersPrj, TCylEqualAreaPrj)
  explicit TPetersPrj(TEarthProjection* projection);
};

class TAlbersEqualAreaConicPrj : public TCartesianPrj {
  TR_CLASS(TAlbersEqualAreaConicPrj, TCartesianPrj)
  explicit TAlbersEqualAreaConicPrj(TEarthProjection* projection);
  void PropertyChanged(TProjectionProperty prop) override;
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void Assign(TPersistent* source) override;

  // These constants are state kept between calls, so the forward and inverse conversions must see
  // values that belong to the same settings.
  Extended ConeConstant = 1;   // n
  Extended EquatorRadius = 1;  // rho0
  Extended AreaConstant = 1;   // C

 protected:
  void BuildFrame(TFrame& f) override;

 private:
  void ComputeConstants();
};

class TBonnePrj : public TCartesianPrj {
  TR_CLASS(TBonnePrj, TCartesianPrj)
  explicit TBonnePrj(TEarthProjection* projection);
  void PropertyChanged(TProjectionProperty prop) override;
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void Assign(TPersistent* source) override;

  // A cotangent has no finite value at 0 degrees, so a first parallel on the equator needs
  // separate care wherever this is computed or used.
  Extended CotFirstParallel = 0;

 protected:
  void BuildFrame(TFrame& f) override;

 private:
  void ComputeConstants();
};

class TSinusoidalPrj : public TCartesianPrj {
  TR_CLASS(TSinusoidalPrj, TCartesianPrj)
  using TCartesianPrj::TCartesianPrj;
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
};

// Not registered by name: installed only by code that creates it.
// No extents test, and the longitude from the central meridian is not wrapped.
class TGnomonicPrj : public terrova::TVectorProjectedPrj<TGnomonicPrj, false> {
  TR_CLASS(TGnomonicPrj, TCartesianPrj)
  explicit TGnomonicPrj(TEarthProjection* projection);
  // The inverse is refused for every position, so callers must be ready for a point that projects
  // but cannot be turned back into longitude and latitude.
  bool XYToLL(Integer, Integer, Integer) override { return false; }
  bool Project(TPoint& s, double x, double y, double z);
};
