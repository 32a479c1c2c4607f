/*
 * Holds the current earth view link; the plain default supplies no view streams.
 */
#include "EarthViewLink.h"

#include "SGISProjectFile.h"

namespace terrova {

namespace {
TEarthViewLink gPlainLink;
TEarthViewLink* gLink = &gPlainLink;
}  // namespace

std::unique_ptr<TProjectViewStreams> TEarthViewLink::ViewStreams(TCustomEarth*) { return nullptr; }

TEarthViewLink& EarthViewLink() { return *gLink; }

// Null restores the default; the caller keeps ownership.
void SetEarthViewLink(TEarthViewLink* link) { gLink = link ? link : &gPlainLink; }

}  // namespace terrova
