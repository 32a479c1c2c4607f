// GIS_PointsGenerators: outlines for the IDE's drawing tools. Generate replaces
// the points of a point group with a shape drawn in device pixels around the
// object's projected centroid; each vertex goes back to a geographic point
// through the Earth view (a vertex off the globe is left out).
#pragma once

#include "GIS_Classes.h"

class TGeoDataObject;

class TBasePointsGenerator : public TEarthRoot {
  TR_CLASS(TBasePointsGenerator, TEarthRoot)
  TBasePointsGenerator() = default;

  // Does nothing when any argument is nil.
  void Generate(TGeoDataObject* object, TPointStore* store, TEarthHost* earth);
  virtual void GeneratePoints() {}

  TEarthUnitTypes ShapeUnit() const { return fShapeUnit; }
  void SetShapeUnit(TEarthUnitTypes u) { fShapeUnit = u; }
  Integer ShapeSizeX() const { return fShapeSizeX; }
  Integer ShapeSizeY() const { return fShapeSizeY; }
  Integer MaxShapeSizeX() const { return fMaxShapeSizeX; }
  Integer MaxShapeSizeY() const { return fMaxShapeSizeY; }
  // Negative values are stored as 0.
  void SetShapeSizeX(Integer v) { fShapeSizeX = v < 0 ? 0 : v; }
  void SetShapeSizeY(Integer v) { fShapeSizeY = v < 0 ? 0 : v; }
  void SetMaxShapeSizeX(Integer v) { fMaxShapeSizeX = v < 0 ? 0 : v; }
  void SetMaxShapeSizeY(Integer v) { fMaxShapeSizeY = v < 0 ? 0 : v; }

  // The frame of the last Generate, in device pixels.
  TPoint Center() const { return fCenter; }
  Integer HalfWidth() const { return fHalfWidth; }
  Integer HalfHeight() const { return fHalfHeight; }

 protected:
  // Appends the geographic point under device pixel (x, y), when there is one.
  void AddVertex(Int64 x, Int64 y);
  TEarthHost* fEarth = nullptr;
  TGeoDataObject* fObject = nullptr;
  TPointStore* fStore = nullptr;
  TEarthUnitTypes fShapeUnit = euPixel;
  Integer fShapeSizeX = 100, fShapeSizeY = 100;
  Integer fHalfWidth = 0, fHalfHeight = 0;
  Integer fMaxShapeSizeX = 0, fMaxShapeSizeY = 0;
  TPoint fCenter{0, 0};
  Integer fLeft = 0, fRight = 0, fTop = 0, fBottom = 0;
  Integer fWidth = 0, fHeight = 0;
};

class TOvalGenerator : public TBasePointsGenerator {
  TR_CLASS(TOvalGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
};

class TRectangleGenerator : public TBasePointsGenerator {
  TR_CLASS(TRectangleGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
};

class TDiamondGenerator : public TBasePointsGenerator {
  TR_CLASS(TDiamondGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
};

class TExagonGenerator : public TBasePointsGenerator {
  TR_CLASS(TExagonGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
};

class TRoundRectGenerator : public TBasePointsGenerator {
  TR_CLASS(TRoundRectGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
  Integer RoundFactor() const { return fRoundFactor; }
  void SetRoundFactor(Integer v) { fRoundFactor = v < 1 ? 1 : v > 44 ? 44 : v; }

 private:
  Integer fRoundFactor = 12;
};

enum TGArrowType { atLeft, atRight, atUp, atDown };

class TArrowGenerator : public TBasePointsGenerator {
  TR_CLASS(TArrowGenerator, TBasePointsGenerator)
  void GeneratePoints() override;
  TGArrowType ArrowType() const { return fArrowType; }
  void SetArrowType(TGArrowType t) { fArrowType = t; }
  // Percentages, stored as 1 ... 99.
  Integer FactorFat() const { return fFactorFat; }
  Integer FactorLong() const { return fFactorLong; }
  Integer FactorBalance() const { return fFactorBalance; }
  void SetFactorFat(Integer v) { fFactorFat = Percent(v); }
  void SetFactorLong(Integer v) { fFactorLong = Percent(v); }
  void SetFactorBalance(Integer v) { fFactorBalance = Percent(v); }

 private:
  static Integer Percent(Integer v) { return v < 1 ? 1 : v > 99 ? 99 : v; }
  TGArrowType fArrowType = atLeft;
  Integer fFactorFat = 50, fFactorLong = 50, fFactorBalance = 50;
};

// Registers the generator classes (an entry of InitKernelForTerrova).
void GIS_PointsGenerators_Initialize();
