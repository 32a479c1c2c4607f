// GIS_Projections: the globe, the plate carree, the turned plate carree and
// the Mercator model.
#pragma once

#include "GIS_ClassesProjection.h"

// The three-dimensional globe seen from in front.
class TSphericalPrj : public TProjectionModel {
  TR_CLASS(TSphericalPrj, TProjectionModel)
  explicit TSphericalPrj(TEarthProjection* projection);

  Integer PointStoreToXY(TPointStore* points, Integer iStart, bool bClosed) override;
  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  TRect ExtentsLL() override;
  void PropertyChanged(TProjectionProperty prop) override;
  void PaintSurface() override;
  void Assign(TPersistent* source) override;

  TGMatrix Matrix;         // world to screen, scaled by the scale factor
  TGMatrix InverseMatrix;  // screen to world
  Extended Radius = 0;     // the globe's radius in pixels
  Extended RadiusSquared = 0;

 protected:
  void BuildFrame(TFrame& f) override;  // the matrix and radius in double precision

 private:
  void Subdivide(const TV3D& a, const TV3D& b, const TV3D& c, Integer depth, bool west, TTextureData* texture);
};

// Plate carree: model units are earth units.
class TCartesianPrj : public TProjectionModel {
  TR_CLASS(TCartesianPrj, TProjectionModel)
  explicit TCartesianPrj(TEarthProjection* projection);

  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void PropertyChanged(TProjectionProperty prop) override;
  void PaintSurface() override;
  void Assign(TPersistent* source) override;
  bool RotationPansOrigin(TProjectionProperty prop) override;
  void TakeRotations() override;

  Extended LastXRotation = 0;
  Extended LastYRotation = 0;

 protected:
  // Projects (longX, latY) into slot 0 and gives its coordinate; False when
  // the model wrote nothing there.
  bool PanSlot(Integer longX, Integer latY, TPoint& slot);
};

// Plate carree turned about the view axis by ZRotation.
class TFlatCartesianPrj : public TCartesianPrj {
  TR_CLASS(TFlatCartesianPrj, TCartesianPrj)
  using TCartesianPrj::TCartesianPrj;

  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
  void PropertyChanged(TProjectionProperty prop) override;
  void Assign(TPersistent* source) override;

  Extended SinZ = 0;
  Extended CosZ = 1;

 protected:
  void BuildFrame(TFrame& f) override;
};

class TMercatorPrj : public TCartesianPrj {
  TR_CLASS(TMercatorPrj, TCartesianPrj)
  using TCartesianPrj::TCartesianPrj;

  bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) override;
  bool XYToLL(Integer iX, Integer iY, Integer iIndex) override;
};
