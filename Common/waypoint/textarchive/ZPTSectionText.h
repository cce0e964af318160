// The exact text of the sections that the desktop text archive (".zpt")
// writes, as functions of the items. The desktop navigation program on other
// machines reads these lines, so they stand byte for byte as its format has
// them: entries in a fixed order, "key=value" with no blanks, numbers as
// "%0.15f" or "%d" in the "C" locale's form whatever the process's locale,
// names and comments as the bytes the item holds (but for a line feed, which
// would end the line, written as a blank), and every line ended with CR LF,
// the line end of the desktop platform's text files.
//
// Waypoint section "[Wp<n>]", 19 entries (18 when there is no time stamp):
//   Loc      the group's name, or "My Waypoints" for a waypoint in no group
//   Name     the name
//   Lat      latitude / 10000000.0      Long   longitude / 10000000.0
//   Rng=0.000000000000000  Bear=0.000000000000000  Bmp=21  Fixed=1  Locked=0
//   Notes    the comment
//   Rel=  RelSet=0  RcCount=0  RcRadius=0.000000000000000  Show=0  RcShow=0
//   SeaTemp  temperature (0.01 K, unsigned) / 100.0 - 273.0, or -32678.0 for
//            none
//   Depth    depth (its 32 bits as unsigned centimetres) / 100.0, or 65535.0
//            for none
//   Time     (date + 25568) + time / 86400.0, written only when the date and
//            the time are both non-zero
// Route section "[Rt<n>]": Name, Visible=0, then for each member k in route
// order "Mk<k>=<waypoint name>" and ten zero lines Cog<k>, Eta<k>, Length<k>,
// PredictedDrift<k>, PredictedSet<k>, PredictedSog<k>, PredictedTime<k>,
// PredictedTwa<k>, PredictedTwd<k>, PredictedTws<k>.
//
// Stateless functions; any thread may call them.
#ifndef WIQ_ZPT_SECTION_TEXT_H
#define WIQ_ZPT_SECTION_TEXT_H

#include <cstdint>
#include <string>

class CWaypoint;
class CWaypointRoute;

namespace ZPT_TEXT {

// The "Loc" of a waypoint in no group.
constexpr const char* NO_GROUP_LOC = "My Waypoints";
// The line end of every written line.
constexpr const char* LINE_END = "\r\n";

// Exact constants of the format (not 25569, -32768 or 273.15).
constexpr double TIME_DAY_OFFSET = 25568.0;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double NO_TEMPERATURE = -32678.0;
constexpr double NO_DEPTH = 65535.0;
constexpr double KELVIN_OFFSET = 273.0;
constexpr double POSITION_SCALE = 10000000.0;
constexpr double HUNDREDTHS = 100.0;

// The whole section of one waypoint: "[Wp<nSection>]" and its entries, with
// pLoc as the "Loc" value.
void AppendWaypointSection(std::string* pOut, int32_t nSection, const CWaypoint& waypoint,
                           const char* pLoc);
// The start of a route section: "[Rt<nSection>]", "Name" and "Visible".
void AppendRouteHeader(std::string* pOut, int32_t nSection, const CWaypointRoute& route);
// The eleven lines of route member nMember whose waypoint is given.
void AppendRouteMember(std::string* pOut, int32_t nMember, const CWaypoint& waypoint);

}  // namespace ZPT_TEXT

#endif
