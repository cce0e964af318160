#include "ZPTSectionText.h"

#include "TextNumbers.h"
#include "Waypoint.h"
#include "WaypointRoute.h"

namespace ZPT_TEXT {

namespace {

// A value runs to the end of its line, so a line feed inside a text (a
// comment typed with a line break) would end it early and make the rest read
// as entries, or a header, of their own: it is written as a blank. Every
// other byte stands as the item holds it.
void AppendValueText(std::string* pOut, const char* pValue) {
  const size_t start = pOut->size();
  pOut->append(pValue);
  for (size_t i = start; i < pOut->size(); ++i)
    if ((*pOut)[i] == '\n') (*pOut)[i] = ' ';
}

void Text(std::string* pOut, const char* pKey, const char* pValue) {
  pOut->append(pKey);
  pOut->push_back('=');
  AppendValueText(pOut, pValue);
  pOut->append(LINE_END);
}

void Fixed(std::string* pOut, const char* pKey, double value) {
  pOut->append(pKey);
  pOut->push_back('=');
  TEXT_NUMBERS::AppendFixed15(pOut, value);
  pOut->append(LINE_END);
}

void Int(std::string* pOut, const char* pKey, int64_t value) {
  pOut->append(pKey);
  pOut->push_back('=');
  TEXT_NUMBERS::AppendInt(pOut, value);
  pOut->append(LINE_END);
}

void Header(std::string* pOut, const char* pKind, int32_t nSection) {
  pOut->push_back('[');
  pOut->append(pKind);
  TEXT_NUMBERS::AppendInt(pOut, nSection);
  pOut->push_back(']');
  pOut->append(LINE_END);
}

// The ten per-member lines that the desktop program computes itself; they
// are written as zeros.
constexpr const char* LEG_KEYS[] = {
    "Cog",          "Eta",           "Length",       "PredictedDrift", "PredictedSet",
    "PredictedSog", "PredictedTime", "PredictedTwa", "PredictedTwd",   "PredictedTws",
};

}  // namespace

void AppendWaypointSection(std::string* pOut, int32_t nSection, const CWaypoint& waypoint,
                           const char* pLoc) {
  Header(pOut, "Wp", nSection);
  Text(pOut, "Loc", pLoc);
  Text(pOut, "Name", waypoint.GetNameString());
  Fixed(pOut, "Lat", waypoint.GetLatitude() / POSITION_SCALE);
  Fixed(pOut, "Long", waypoint.GetLongitude() / POSITION_SCALE);
  Fixed(pOut, "Rng", 0.0);
  Fixed(pOut, "Bear", 0.0);
  Int(pOut, "Bmp", 21);
  Int(pOut, "Fixed", 1);
  Int(pOut, "Locked", 0);
  Text(pOut, "Notes", waypoint.GetCommentString());
  Text(pOut, "Rel", "");
  Int(pOut, "RelSet", 0);
  Int(pOut, "RcCount", 0);
  Fixed(pOut, "RcRadius", 0.0);
  Int(pOut, "Show", 0);
  Int(pOut, "RcShow", 0);
  Fixed(pOut, "SeaTemp",
        waypoint.HasTemperature() ? waypoint.GetTemperature() / HUNDREDTHS - KELVIN_OFFSET
                                  : NO_TEMPERATURE);
  Fixed(pOut, "Depth", waypoint.HasDepth() ? (uint32_t)waypoint.GetDepth() / HUNDREDTHS : NO_DEPTH);
  if (waypoint.GetDate() != 0 && waypoint.GetTime() != 0) {
    const double day = (double)(waypoint.GetDate() + 25568);
    Fixed(pOut, "Time", day + waypoint.GetTime() / SECONDS_PER_DAY);
  }
}

void AppendRouteHeader(std::string* pOut, int32_t nSection, const CWaypointRoute& route) {
  Header(pOut, "Rt", nSection);
  Text(pOut, "Name", route.GetNameString());
  Int(pOut, "Visible", 0);
}

void AppendRouteMember(std::string* pOut, int32_t nMember, const CWaypoint& waypoint) {
  pOut->append("Mk");
  TEXT_NUMBERS::AppendInt(pOut, nMember);
  pOut->push_back('=');
  AppendValueText(pOut, waypoint.GetNameString());
  pOut->append(LINE_END);
  for (const char* pKey : LEG_KEYS) {
    pOut->append(pKey);
    TEXT_NUMBERS::AppendInt(pOut, nMember);
    pOut->append("=0.000000000000000");
    pOut->append(LINE_END);
  }
}

}  // namespace ZPT_TEXT
