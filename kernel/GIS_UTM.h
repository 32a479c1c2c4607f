// GIS_UTM: geographic coordinates (degrees) to and from Universal Transverse
// Mercator (zone, easting and northing in metres) on the International 1924
// ellipsoid, with a settable zone width and central scale factor.
//
// Zones are signed: positive north of the equator, negative south (northings
// there carry the false northing of 10,000,000 m). The central meridian of zone
// z is |z| x width - 183 degrees; the false easting is 500,000 m.
#pragma once

#include "System.h"

// Stores the zone width (degrees) and the central scale factor and derives the
// series' constants from them; the start-up sets 6 and 0.9996. Not to be called
// while another thread converts.
void ChangeZoneWidth(Extended zoneWidth, Extended scaleFactor);
// The zone of the band that holds the longitude (wrapped into -180..180; a band's
// east edge belongs to the next zone), negative south of the equator.
Integer GetNearestZone(Extended latitude, Extended longitude);

void GeoToUTM(Integer zone, Extended& easting, Extended& northing, Extended latitude, Extended longitude);
Extended GeoToEasting(Integer zone, Extended latitude, Extended longitude);
Extended GeoToNorthing(Integer zone, Extended latitude, Extended longitude);

void UTMToGeo(Integer zone, Extended& latitude, Extended& longitude, Extended easting, Extended northing);
Extended UTMToLatitude(Integer zone, Extended easting, Extended northing);
Extended UTMToLongitude(Integer zone, Extended easting, Extended northing);

namespace terrova {
// The footpoint latitude (degrees) of a meridian distance in metres, and the
// number of steps its iteration took (at most UTMFootpointSteps).
inline constexpr Integer UTMFootpointSteps = 64;
Extended UTMFootpointLatitude(Extended distance, Integer* steps = nullptr);
}  // namespace terrova

// The unit's start-up entry (an entry of InitKernelForTerrova): zone width 6,
// scale factor 0.9996.
void GIS_UTM_Initialize();
