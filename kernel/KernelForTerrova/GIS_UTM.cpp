// Redfearn's series for the transverse Mercator projection, with the meridian
// arc to the e^6 terms and an iterated footpoint latitude.
#include "GIS_UTM.h"

#include <cmath>

namespace {

// Kept to more digits than a long double holds, so the angle conversions lose nothing beyond the
// type's own rounding.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kToRad = kPi / 180, kToDeg = 180 / kPi;
// These offsets keep ordinary coordinates positive: the easting is 500000 on the central meridian,
// and a point 1000 m south of the equator gets the northing 9999000.
constexpr long double kFalseEasting = 500000, kFalseNorthing = 10000000;
constexpr long double kFootpointTolerance = 0.0005;  // metres of meridian arc

struct TUTMConstants {
  long double W = 6, k0 = 0.9996;
  // The three values describe one ellipsoid and must change together, since b is a * (1 - f).
  // ChangeZoneWidth takes e2 from f but ep2 from a and b, so a mismatch would mix two shapes.
  long double a = 6378388, b = 6356911.9461279465L, f = 1.0L / 297;
  long double e2 = 0, e4 = 0, e6 = 0, ep2 = 0, c = 0;
  // The meridian arc's coefficients.
  long double m0 = 0, m2 = 0, m4 = 0, m6 = 0;
};
// Shared by all conversions. Until ChangeZoneWidth has run, the derived values are 0, which makes
// both radii 0, and the inverse series divides by them.
TUTMConstants g;

// The sign of a zone marks only the hemisphere, so it is dropped here: zones 31 and -31 both give
// 31 * 6 - 183 = 3 degrees.
long double CentralMeridian(Integer zone) { return std::fabs(static_cast<long double>(zone)) * g.W - 183; }

// Length along the meridian from the equator, before k0 is applied. It is odd in phi, so southern
// latitudes give negative lengths.
long double MeridianArc(long double phi) {
  return g.a * (g.m0 * phi - g.m2 * std::sin(2 * phi) + g.m4 * std::sin(4 * phi) - g.m6 * std::sin(6 * phi));
}

// psi = nu / rho at the latitude phi (radians), and the two radii.
struct TRadii {
  long double psi, nu, rho;
};
// c is the radius of curvature at the pole, where psi is 1 and nu and rho both equal c. Toward the
// equator psi grows, and rho falls faster than nu.
TRadii RadiiAt(long double phi) {
  long double cs = std::cos(phi);
  long double psi = 1 + g.ep2 * cs * cs;
  return {psi, g.c / std::sqrt(psi), g.c / (psi * std::sqrt(psi))};
}

// The northern distance of a northing: as stored north of the equator, from
// the false northing south of it.
long double DistanceOf(Integer zone, long double northing) { return zone >= 0 ? northing : northing - kFalseNorthing; }

long double Easting(Integer zone, long double lat, long double lon) {
  long double phi = lat * kToRad, w = (lon - CentralMeridian(zone)) * kToRad;
  long double cs = std::cos(phi), t = std::tan(phi), T = t * t;
  TRadii r = RadiiAt(phi);
  long double psi = r.psi, nu = r.nu;
  long double w2 = w * w, c2 = cs * cs;
  long double t1 = w * nu * cs;
  long double t3 = w * w2 * nu / 6 * cs * c2 * (psi - T);
  long double t5 = w * w2 * w2 * nu / 120 * cs * c2 * c2 *
                   (4 * psi * psi * psi * (1 - 6 * T) + psi * psi * (1 + 8 * T) - 2 * T * psi + T * T);
  // The highest term takes psi as 1 inside the bracket, which leaves a polynomial in T; the lower
  // terms keep psi.
  long double t7 = w * w2 * w2 * w2 * nu / 5040 * cs * c2 * c2 * c2 * (61 - 479 * T + 179 * T * T - T * T * T);
  return kFalseEasting + g.k0 * (t1 + t3 + t5 + t7);
}

long double Northing(Integer zone, long double lat, long double lon) {
  long double phi = lat * kToRad, w = (lon - CentralMeridian(zone)) * kToRad;
  long double cs = std::cos(phi), sn = std::sin(phi), t = std::tan(phi), T = t * t;
  TRadii r = RadiiAt(phi);
  long double psi = r.psi, nu = r.nu;
  long double w2 = w * w, c2 = cs * cs, p2 = psi * psi;
  long double t2 = w2 * nu * sn * cs / 2;
  long double t4 = w2 * w2 * nu * sn * cs * c2 / 24 * (4 * p2 + psi - T);
  long double t6 = w2 * w2 * w2 * nu * sn * cs * c2 * c2 / 720 *
                   (8 * p2 * p2 * (11 - 24 * T) - 28 * p2 * psi * (1 - 6 * T) + p2 * (1 - 32 * T) - 2 * T * psi + T * T);
  long double t8 = w2 * w2 * w2 * w2 * nu * sn * cs * c2 * c2 * c2 / 40320 * (1385 - 3111 * T + 543 * T * T - T * T * T);
  long double n = g.k0 * (MeridianArc(phi) + t2 + t4 + t6 + t8);
  // South of the equator n is negative, so the sum counts down from 10000000. The sign of the zone
  // decides, not that of the latitude, and zone 0 counts as north.
  return zone >= 0 ? n : kFalseNorthing + n;
}

long double Latitude(Integer zone, long double easting, long double northing) {
  long double x = easting - kFalseEasting;
  long double phi1 = terrova::UTMFootpointLatitude(DistanceOf(zone, northing));
  long double phr = phi1 * kToRad, t = std::tan(phr), T = t * t;
  TRadii r = RadiiAt(phr);
  long double psi = r.psi, nu = r.nu, rho = r.rho, p2 = psi * psi;
  long double e = x / (g.k0 * nu), e2 = e * e;  // x / (k0 nu), so x^n / (k0^n nu^n) = e^n
  long double s2 = x * e / 2;
  long double s4 = x * e * e2 / 24 * (-4 * p2 + 9 * psi * (1 - T) + 12 * T);
  long double s6 = x * e * e2 * e2 / 720 *
                   (8 * p2 * p2 * (11 - 24 * T) - 12 * p2 * psi * (21 - 71 * T) + 15 * p2 * (15 - 98 * T + 15 * T * T) +
                    180 * psi * (5 * T - 3 * T * T) + 360 * T * T);
  long double s8 = x * e * e2 * e2 * e2 / 40320 * (1385 + 3633 * T + 4095 * T * T + 1575 * T * T * T);
  // The series gives radians while phi1 is in degrees, hence kToDeg on the correction alone. t has
  // the sign of the latitude, so the correction moves the result toward the equator in both
  // hemispheres; at x = 0 it vanishes.
  return phi1 - t / (g.k0 * rho) * (s2 - s4 + s6 - s8) * kToDeg;
}

long double Longitude(Integer zone, long double easting, long double northing) {
  long double x = easting - kFalseEasting;
  long double phi1 = terrova::UTMFootpointLatitude(DistanceOf(zone, northing));
  long double phr = phi1 * kToRad, t = std::tan(phr), T = t * t;
  TRadii r = RadiiAt(phr);
  long double psi = r.psi, nu = r.nu, p2 = psi * psi;
  long double e = x / (g.k0 * nu), e2 = e * e;
  long double s1 = e;
  long double s3 = e * e2 / 6 * (psi + 2 * T);
  long double s5 = e * e2 * e2 / 120 * (-4 * p2 * psi * (1 - 6 * T) + p2 * (9 - 68 * T) + 72 * psi * T + 24 * T * T);
  long double s7 = e * e2 * e2 * e2 / 5040 * (61 + 662 * T + 1320 * T * T + 720 * T * T * T);
  // The odd powers keep the sign of x, so eastings below 500000 come out west of the central
  // meridian.
  return CentralMeridian(zone) + (s1 - s3 + s5 - s7) / std::cos(phr) * kToDeg;
}

}  // namespace

namespace terrova {
Extended UTMFootpointLatitude(Extended distance, Integer* steps) {
  long double m = distance / g.k0;
  // A linear first guess in degrees: 5000000 m gives about 45.01.
  long double phi = distance * 9.002576e-6L;
  // One step: the arc's error over the mean radius sqrt(rho nu).
  auto step = [m](long double& phi) {
    long double phr = phi * kToRad;
    TRadii r = RadiiAt(phr);
    // The true slope of the arc is rho, so dividing by the mean radius leaves about 0.34% of the
    // error at the equator and less toward the poles: 1 km shrinks to some 3.4 m, then to about 1
    // cm.
    phi += (m - MeridianArc(phr)) / std::sqrt(r.rho * r.nu) * kToDeg;
    return m - MeridianArc(phi * kToRad);
  };
  Integer n = 0;
  long double d;
  // The test is negated so that a NaN counts as not converged; the step limit then ends the loop.
  do {
    d = step(phi);
    ++n;
  } while (!(std::fabs(d) < kFootpointTolerance) && n < UTMFootpointSteps);
  // One more step takes the residual far below the half millimetre.
  if (std::fabs(d) < kFootpointTolerance) step(phi);
  // Counts the steps of the loop only, not the extra one; callers without interest in it pass
  // null.
  if (steps) *steps = n;
  return phi;
}
}  // namespace terrova

// Both arguments must be nonzero, as GetNearestZone divides by the width and the inverse by the
// scale. The derived values depend on the ellipsoid alone, and each is built from those before it.
void ChangeZoneWidth(Extended zoneWidth, Extended scaleFactor) {
  g.W = zoneWidth;
  g.k0 = scaleFactor;
  g.e2 = 2 * g.f - g.f * g.f;
  g.e4 = g.e2 * g.e2;
  g.e6 = g.e4 * g.e2;
  g.ep2 = (g.a * g.a - g.b * g.b) / (g.b * g.b);
  g.c = g.a / std::sqrt(1 - g.e2);
  g.m0 = 1 - g.e2 / 4 - 3 * g.e4 / 64 - 5 * g.e6 / 256;
  g.m2 = 3 * g.e2 / 8 + 3 * g.e4 / 32 + 45 * g.e6 / 1024;
  g.m4 = 15 * g.e4 / 256 + 45 * g.e6 / 1024;
  g.m6 = 35 * g.e6 / 3072;
}

// Inverts CentralMeridian: longitude 4 gives 187 / 6 = 31.17, so zone 31, or -31 for a southern
// latitude. The equator itself counts as north.
Integer GetNearestZone(Extended latitude, Extended longitude) {
  Integer z = Integer(Round((longitude + 183) / g.W));
  return latitude < 0 ? -z : z;
}

void GeoToUTM(Integer zone, Extended& easting, Extended& northing, Extended latitude, Extended longitude) {
  easting = Easting(zone, latitude, longitude);
  northing = Northing(zone, latitude, longitude);
}

Extended GeoToEasting(Integer zone, Extended latitude, Extended longitude) { return Easting(zone, latitude, longitude); }

Extended GeoToNorthing(Integer zone, Extended latitude, Extended longitude) { return Northing(zone, latitude, longitude); }

// The inputs come by value, so the caller may pass the same variables for input and output.
void UTMToGeo(Integer zone, Extended& latitude, Extended& longitude, Extended easting, Extended northing) {
  latitude = Latitude(zone, easting, northing);
  longitude = Longitude(zone, easting, northing);
}

Extended UTMToLatitude(Integer zone, Extended easting, Extended northing) { return Latitude(zone, easting, northing); }

Extended UTMToLongitude(Integer zone, Extended easting, Extended northing) { return Longitude(zone, easting, northing); }

void GIS_UTM_Initialize() { ChangeZoneWidth(6.0L, 0.9996L); }
