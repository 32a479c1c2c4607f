#include "EarthViewLink.h"

#include "SGISProjectFile.h"

namespace terrova {

namespace {
// Both links live for the whole run: an engine freed at the program's end may still ask.
TEarthViewLink* PlainLink() {
  static auto* plain = new TEarthViewLink;
  return plain;
}
TEarthViewLink* gLink = nullptr;
}  // namespace

std::unique_ptr<TProjectViewStreams> TEarthViewLink::ViewStreams(TCustomEarth*) { return nullptr; }

TEarthViewLink& EarthViewLink() { return gLink ? *gLink : *PlainLink(); }

void SetEarthViewLink(TEarthViewLink* link) { gLink = link; }

}  // namespace terrova
