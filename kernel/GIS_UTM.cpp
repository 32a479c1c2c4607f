// Redfearn's series for the transverse Mercator projection, with the meridian
// arc to the e^6 terms and an iterated footpoint latitude. The series run in
// double precision (a nanometre is far below the series' own error).
#include "GIS_UTM.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToRad = kPi / 180, kToDeg = 180 / kPi;
constexpr double kFalseEasting = 500000, kFalseNorthing = 10000000;
constexpr double kFootpointTolerance = 0.0005;  // metres of meridian arc

struct TUTMConstants {
  double W = 6, k0 = 0.9996;
  double a = 6378388, b = 6356911.9461279465, f = 1.0 / 297;
  double e2 = 0, e4 = 0, e6 = 0, ep2 = 0, c = 0;
  // The meridian arc's coefficients.
  double m0 = 0, m2 = 0, m4 = 0, m6 = 0;
};
TUTMConstants g;

double CentralMeridian(Integer zone) { return std::fabs(double(zone)) * g.W - 183; }

// A longitude (or a difference of two) in degrees, within -180..180.
double WrapDegrees(double lon) { return std::remainder(lon, 360.0); }

double MeridianArc(double phi) {
  // sin 4x and sin 6x from sin 2x and cos 2x.
  double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
  double s4 = 2 * s2 * c2, s6 = s2 * (3 - 4 * s2 * s2);
  return g.a * (g.m0 * phi - g.m2 * s2 + g.m4 * s4 - g.m6 * s6);
}

// psi = nu / rho at the latitude phi (radians), and the two radii.
struct TRadii {
  double psi, nu, rho;
};
TRadii RadiiAt(double phi) {
  double cs = std::cos(phi);
  double psi = 1 + g.ep2 * cs * cs, sq = std::sqrt(psi);
  return {psi, g.c / sq, g.c / (psi * sq)};
}

// The northern distance of a northing: as stored north of the equator, from
// the false northing south of it.
double DistanceOf(Integer zone, double northing) { return zone >= 0 ? northing : northing - kFalseNorthing; }

// The terms shared by the forward series at one point.
struct TForward {
  double w, cs, sn, T, psi, nu, phi;
  TForward(Integer zone, double lat, double lon) {
    phi = lat * kToRad;
    w = WrapDegrees(lon - CentralMeridian(zone)) * kToRad;
    cs = std::cos(phi);
    sn = std::sin(phi);
    double t = std::tan(phi);
    T = t * t;
    TRadii r = RadiiAt(phi);
    psi = r.psi;
    nu = r.nu;
  }
  double Easting() const {
    double w2 = w * w, c2 = cs * cs;
    double t1 = w * nu * cs;
    double t3 = w * w2 * nu / 6 * cs * c2 * (psi - T);
    double t5 = w * w2 * w2 * nu / 120 * cs * c2 * c2 *
                (4 * psi * psi * psi * (1 - 6 * T) + psi * psi * (1 + 8 * T) - 2 * T * psi + T * T);
    double t7 = w * w2 * w2 * w2 * nu / 5040 * cs * c2 * c2 * c2 * (61 - 479 * T + 179 * T * T - T * T * T);
    return kFalseEasting + g.k0 * (t1 + t3 + t5 + t7);
  }
  double Northing(Integer zone) const {
    double w2 = w * w, c2 = cs * cs, p2 = psi * psi;
    double t2 = w2 * nu * sn * cs / 2;
    double t4 = w2 * w2 * nu * sn * cs * c2 / 24 * (4 * p2 + psi - T);
    double t6 = w2 * w2 * w2 * nu * sn * cs * c2 * c2 / 720 *
                (8 * p2 * p2 * (11 - 24 * T) - 28 * p2 * psi * (1 - 6 * T) + p2 * (1 - 32 * T) - 2 * T * psi + T * T);
    double t8 = w2 * w2 * w2 * w2 * nu * sn * cs * c2 * c2 * c2 / 40320 * (1385 - 3111 * T + 543 * T * T - T * T * T);
    double n = g.k0 * (MeridianArc(phi) + t2 + t4 + t6 + t8);
    return zone >= 0 ? n : kFalseNorthing + n;
  }
};

// The terms shared by the inverse series at one grid point.
struct TInverse {
  double zoneMeridian, phi1, phr, t, T, psi, nu, rho, x, e;
  TInverse(Integer zone, double easting, double northing) {
    zoneMeridian = CentralMeridian(zone);
    x = easting - kFalseEasting;
    phi1 = double(terrova::UTMFootpointLatitude(DistanceOf(zone, northing)));
    phr = phi1 * kToRad;
    t = std::tan(phr);
    T = t * t;
    TRadii r = RadiiAt(phr);
    psi = r.psi;
    nu = r.nu;
    rho = r.rho;
    e = x / (g.k0 * nu);  // so x^n / (k0^n nu^n) = e^n
  }
  double Latitude() const {
    double p2 = psi * psi, e2 = e * e;
    double s2 = x * e / 2;
    double s4 = x * e * e2 / 24 * (-4 * p2 + 9 * psi * (1 - T) + 12 * T);
    double s6 = x * e * e2 * e2 / 720 *
                (8 * p2 * p2 * (11 - 24 * T) - 12 * p2 * psi * (21 - 71 * T) + 15 * p2 * (15 - 98 * T + 15 * T * T) +
                 180 * psi * (5 * T - 3 * T * T) + 360 * T * T);
    double s8 = x * e * e2 * e2 * e2 / 40320 * (1385 + 3633 * T + 4095 * T * T + 1575 * T * T * T);
    return phi1 - t / (g.k0 * rho) * (s2 - s4 + s6 - s8) * kToDeg;
  }
  double Longitude() const {
    double p2 = psi * psi, e2 = e * e;
    double s1 = e;
    double s3 = e * e2 / 6 * (psi + 2 * T);
    double s5 = e * e2 * e2 / 120 * (-4 * p2 * psi * (1 - 6 * T) + p2 * (9 - 68 * T) + 72 * psi * T + 24 * T * T);
    double s7 = e * e2 * e2 * e2 / 5040 * (61 + 662 * T + 1320 * T * T + 720 * T * T * T);
    return WrapDegrees(zoneMeridian + (s1 - s3 + s5 - s7) / std::cos(phr) * kToDeg);
  }
};

}  // namespace

namespace terrova {
Extended UTMFootpointLatitude(Extended distance, Integer* steps) {
  const double m = double(distance) / g.k0;
  double phi = double(distance) * 9.002576e-6;
  double d = m - MeridianArc(phi * kToRad);
  // One step: the arc's error over the mean radius sqrt(rho nu).
  auto step = [&] {
    TRadii r = RadiiAt(phi * kToRad);
    phi += d / std::sqrt(r.rho * r.nu) * kToDeg;
    d = m - MeridianArc(phi * kToRad);
  };
  Integer n = 0;
  do {
    step();
    ++n;
  } while (!(std::fabs(d) < kFootpointTolerance) && n < UTMFootpointSteps);
  // One more step takes the residual far below the half millimetre.
  if (std::fabs(d) < kFootpointTolerance) step();
  if (steps) *steps = n;
  return phi;
}
}  // namespace terrova

void ChangeZoneWidth(Extended zoneWidth, Extended scaleFactor) {
  g.W = double(zoneWidth);
  g.k0 = double(scaleFactor);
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

Integer GetNearestZone(Extended latitude, Extended longitude) {
  // The zone whose band holds the longitude, a band's east edge belonging to the
  // next zone; past 180 degrees the numbers start again at 1.
  double z = std::floor((WrapDegrees(double(longitude)) + 183) / g.W + 0.5);
  double zones = std::round(360 / g.W);
  if (zones >= 1) z -= zones * std::floor((z - 1) / zones);
  Integer r = Integer(Round(z));
  return latitude < 0 ? -r : r;
}

void GeoToUTM(Integer zone, Extended& easting, Extended& northing, Extended latitude, Extended longitude) {
  TForward f(zone, double(latitude), double(longitude));
  easting = f.Easting();
  northing = f.Northing(zone);
}

Extended GeoToEasting(Integer zone, Extended latitude, Extended longitude) {
  return TForward(zone, double(latitude), double(longitude)).Easting();
}

Extended GeoToNorthing(Integer zone, Extended latitude, Extended longitude) {
  return TForward(zone, double(latitude), double(longitude)).Northing(zone);
}

void UTMToGeo(Integer zone, Extended& latitude, Extended& longitude, Extended easting, Extended northing) {
  TInverse i(zone, double(easting), double(northing));
  latitude = i.Latitude();
  longitude = i.Longitude();
}

Extended UTMToLatitude(Integer zone, Extended easting, Extended northing) {
  return TInverse(zone, double(easting), double(northing)).Latitude();
}

Extended UTMToLongitude(Integer zone, Extended easting, Extended northing) {
  return TInverse(zone, double(easting), double(northing)).Longitude();
}

void GIS_UTM_Initialize() { ChangeZoneWidth(6.0L, 0.9996L); }
