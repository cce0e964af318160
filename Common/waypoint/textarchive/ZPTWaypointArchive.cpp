#include "ZPTWaypointArchive.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "GUIDList.h"
#include "IWaypointGroupList.h"
#include "IWaypointList.h"
#include "IWaypointRouteList.h"
#include "IniReader.h"
#include "Waypoint.h"
#include "WaypointArchiveDetails.h"
#include "WaypointFilter.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"
#include "WiqAssert.h"
#include "ZPTSectionText.h"

namespace {

// Pages that cover the store's limits (1000 waypoints, 100 groups, 100
// routes), so that a save writes every item.
constexpr int32_t WAYPOINT_PAGE = 1000;
constexpr int32_t GROUP_PAGE = 100;
constexpr int32_t ROUTE_PAGE = 100;

// Pending section text is handed to the file in pieces of about this size.
constexpr size_t WRITE_PIECE = 64 * 1024;

// Check-out key of the loads; the proxies use their own client id anyway.
constexpr uint32_t LOAD_KEY = (uint32_t)-1;

// The nearest integer to value (halves away from zero) when value is a
// finite number and that integer lies within [lo, hi], else false: the
// conversion of a value that does not fit is undefined, so such a value
// takes the field's default instead. A number is written as a decimal text
// that may lie a trace below or above the exact value, so reading must round
// to the field's unit; truncating would take a unit off such a value.
bool RoundInRange(double value, double lo, double hi, double* pOut) {
  if (!std::isfinite(value)) return false;
  const double r = std::round(value);
  if (r < lo || r > hi) return false;
  *pOut = r;
  return true;
}

int32_t ReadPosition(double value) {
  double r = 0.0;
  return RoundInRange(value * ZPT_TEXT::POSITION_SCALE, INT32_MIN, INT32_MAX, &r) ? (int32_t)r : 0;
}

// The date (days since 1970-01-01) and the time of day (seconds) of a "Time"
// value: the day is its whole part less the offset, the seconds its fraction
// rounded to the nearest second; a time that rounds to a whole day is 0
// seconds of the next day. False, with nothing written, when the value is
// not a number or the day does not fit.
bool ReadDateTime(double value, uint16_t* pDate, uint32_t* pTime) {
  if (!std::isfinite(value)) return false;
  double day = std::trunc(value - ZPT_TEXT::TIME_DAY_OFFSET);
  double seconds = 0.0;
  if (!RoundInRange((value - std::trunc(value)) * ZPT_TEXT::SECONDS_PER_DAY, 0,
                    ZPT_TEXT::SECONDS_PER_DAY, &seconds))
    return false;
  if (seconds == ZPT_TEXT::SECONDS_PER_DAY) {
    seconds = 0.0;
    day += 1.0;
  }
  if (day < 0.0 || day > UINT16_MAX) return false;
  *pDate = (uint16_t)day;
  *pTime = (uint32_t)seconds;
  return true;
}

std::string Cut(const std::string& text, size_t n) {
  return text.size() > n ? text.substr(0, n) : text;
}

// Whether a list of the store holding the count that getCount gives can take
// one more item: below nLimit. A count that cannot be read is no reason to
// refuse.
template <class GET_COUNT>
bool HasRoom(int32_t nLimit, GET_COUNT getCount) {
  int32_t n = 0;
  return WIQ_FAILED(getCount(&n)) || n < nLimit;
}

// After an add that the list refused as full, its limit is what it holds now
// (a store double may hold fewer than the store).
template <class GET_COUNT>
void NoteFull(WIQRESULT r, int32_t* pLimit, GET_COUNT getCount) {
  int32_t n = 0;
  if (r == E_WIQ_LIST_FULL && WIQ_SUCCEEDED(getCount(&n)) && n < *pLimit) *pLimit = n;
}

}  // namespace

CZPTWaypointArchive::CZPTWaypointArchive(IWaypointList* pWaypoints, IWaypointRouteList* pRoutes,
                                         IWaypointGroupList* pGroups)
    : m_pWaypointProxy(pWaypoints),
      m_pRouteProxy(pRoutes),
      m_pGroupProxy(pGroups),
      m_bUseProxies(false) {}

CZPTWaypointArchive::~CZPTWaypointArchive() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    std::error_code ec;
    std::filesystem::remove(m_TempFilename, ec);
  }
}

void CZPTWaypointArchive::SetFilename(const char* pFilename) {
  WIQ_ASSERT(pFilename != nullptr);
  m_Filename = pFilename != nullptr ? pFilename : "";
  m_WaypointNameMap.clear();
  m_GroupNameMap.clear();
}

void CZPTWaypointArchive::TrimTrailingBlanks(std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

// ---------------------------------------------------------------------------
// The output file.

bool CZPTWaypointArchive::WriteOut(std::FILE* pFile, const char* pData, size_t nLength) {
  return std::fwrite(pData, 1, nLength, pFile) == nLength;
}

WIQRESULT CZPTWaypointArchive::Open() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (m_Filename.empty()) return E_WIQ_FAIL;
  fs::path target(m_Filename);
  // A save through a symbolic link replaces the file it points to.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::canonical(target, ec);
    if (ec) return E_WIQ_FAIL;  // a dangling link
  }
  const fs::file_status status = fs::status(target, ec);
  const bool bExists = fs::exists(status);
  if (bExists && !fs::is_regular_file(status)) return E_WIQ_FAIL;
  if (bExists) {
    // A file that cannot be opened for appending (a read-only file) is not
    // replaced either; opening it changes nothing in it.
    std::FILE* pProbe = std::fopen(target.string().c_str(), "ab");
    if (pProbe == nullptr) return E_WIQ_FAIL;
    std::fclose(pProbe);
  }

  // A name of our own beside the target, never an existing file ("x"). The
  // target's name is cut so that the temporary name stays within the file
  // system's limit on a name (255 bytes) however long the target's name is.
  const std::string base =
      (target.parent_path() / ("." + target.filename().string().substr(0, 200))).string();
  static std::atomic<uint32_t> s_nSerial{0};
  const uint64_t seed = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count() ^
                        (uint64_t)(uintptr_t)this;
  std::FILE* pFile = nullptr;
  std::string tempName;
  for (int attempt = 0; attempt < 100 && pFile == nullptr; ++attempt) {
    tempName = base + "." + std::to_string((seed + s_nSerial++) % 1000000007u) + ".tmp";
    pFile = std::fopen(tempName.c_str(), "wbx");
  }
  if (pFile == nullptr) return E_WIQ_FAIL;
  m_pFile = pFile;
  m_TempFilename = tempName;
  m_Pending.clear();
  m_bWriteFailed = false;

  if (bExists) {
    // The temporary file takes the file's permissions before any of its
    // contents go in, so that a private file is never copied into one that
    // others may read.
    fs::permissions(m_TempFilename, status.permissions(), ec);
    // The file is appended to: its present contents come first.
    std::FILE* pOld = std::fopen(target.string().c_str(), "rb");
    bool bCopied = pOld != nullptr;
    if (pOld != nullptr) {
      char buffer[WRITE_PIECE];
      for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), pOld);
        if (n > 0 && !WriteOut(m_pFile, buffer, n)) bCopied = false;
        if (n < sizeof(buffer)) break;
      }
      if (std::ferror(pOld)) bCopied = false;
      std::fclose(pOld);
    }
    if (!bCopied) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
      fs::remove(m_TempFilename, ec);
      return E_WIQ_FAIL;
    }
  }
  m_Target = target.string();
  return S_WIQ_OK;
}

void CZPTWaypointArchive::Emit() {
  if (m_Pending.size() < WRITE_PIECE) return;
  if (!m_bWriteFailed && !WriteOut(m_pFile, m_Pending.data(), m_Pending.size()))
    m_bWriteFailed = true;
  m_Pending.clear();
}

WIQRESULT CZPTWaypointArchive::Close() {
  if (m_pFile == nullptr) return S_WIQ_OK;
  bool bOk = !m_bWriteFailed;
  if (bOk && !m_Pending.empty()) bOk = WriteOut(m_pFile, m_Pending.data(), m_Pending.size());
  m_Pending.clear();
  if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) bOk = false;
  if (std::fclose(m_pFile) != 0) bOk = false;
  m_pFile = nullptr;
  std::error_code ec;
  if (bOk) {
    std::filesystem::rename(m_TempFilename, m_Target, ec);
    bOk = !ec;
  }
  if (!bOk) std::filesystem::remove(m_TempFilename, ec);
  m_TempFilename.clear();
  return bOk ? S_WIQ_OK : E_WIQ_FAIL;
}

void CZPTWaypointArchive::BeginProcessing() {
  m_bProcessing = 1;
  m_nWaypointSection = 0;
  m_nRouteSection = 0;
}

void CZPTWaypointArchive::EndProcessing() { m_bProcessing = 0; }

template <class WORK>
WIQRESULT CZPTWaypointArchive::Save(WORK work) {
  BindProxies();
  const WIQRESULT nOpen = Open();
  if (WIQ_FAILED(nOpen)) return nOpen;
  BeginProcessing();
  const WIQRESULT nWork = work();
  EndProcessing();
  const WIQRESULT nClose = Close();
  return WIQ_FAILED(nClose) ? nClose : nWork;
}

// ---------------------------------------------------------------------------
// Saving.

WIQRESULT CZPTWaypointArchive::WriteWaypointSections(CGUIDList& waypoints, const char* pLoc) {
  WiqGUID guid;
  for (WIQRESULT r = waypoints.GetFirst(&guid); r == S_WIQ_OK && Processing();
       r = waypoints.GetNext(&guid)) {
    CWaypoint waypoint;
    if (WIQ_FAILED(m_pWaypointProxy->GetWaypoint(guid, &waypoint))) continue;  // skipped
    ZPT_TEXT::AppendWaypointSection(&m_Pending, m_nWaypointSection++, waypoint, pLoc);
    Emit();
  }
  return S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::WriteUngroupedWaypoints() {
  CWaypointSortParameters parameters;
  parameters.SetCount(WAYPOINT_PAGE);
  CWaypointFilter* pFilter = new CWaypointFilter();
  pFilter->AddCondition(new CWaypointFilterConditionUngrouped());
  parameters.SetFilter(pFilter);
  CGUIDList waypoints;
  // A store that cannot be asked (a proxy without its source) leaves the
  // list empty; the save then reports that failure rather than "done".
  const WIQRESULT r = m_pWaypointProxy->GetSortedWaypoints(&parameters, &waypoints);
  WriteWaypointSections(waypoints, ZPT_TEXT::NO_GROUP_LOC);
  return WIQ_FAILED(r) ? r : S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::WriteGroupWaypoints(const WiqGUID& group) {
  CWaypointGroup stored;
  const WIQRESULT r = m_pGroupProxy->GetGroup(group, &stored);
  if (WIQ_FAILED(r)) return r;
  CGUIDList members;
  stored.GetWaypoints(&members);
  WriteWaypointSections(members, stored.GetNameString());
  return r;
}

WIQRESULT CZPTWaypointArchive::WriteAllGroups() {
  CWaypointSortParameters parameters;
  parameters.SetCount(GROUP_PAGE);
  CGUIDList groups;
  const WIQRESULT nQuery = m_pGroupProxy->GetSortedGroups(&parameters, &groups);
  if (WIQ_FAILED(nQuery)) return nQuery;
  WIQRESULT nLast = S_WIQ_OK;
  WiqGUID guid;
  for (WIQRESULT r = groups.GetFirst(&guid); r == S_WIQ_OK && nLast == S_WIQ_OK && Processing();
       r = groups.GetNext(&guid))
    nLast = WriteGroupWaypoints(guid);
  return WIQ_FAILED(nLast) ? nLast : S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::WriteRouteSection(const WiqGUID& route) {
  CWaypointRoute stored;
  const WIQRESULT r = m_pRouteProxy->GetRoute(route, &stored);
  if (WIQ_FAILED(r)) return r;
  ZPT_TEXT::AppendRouteHeader(&m_Pending, m_nRouteSection++, stored);
  int32_t k = 0;
  WiqGUID member;
  for (WIQRESULT m = stored.GetFirstWaypoint(&member); m == S_WIQ_OK;
       m = stored.GetNextWaypoint(&member)) {
    CWaypoint waypoint;
    const WIQRESULT w = m_pWaypointProxy->GetWaypoint(member, &waypoint);
    if (WIQ_FAILED(w)) {
      Emit();
      return w;
    }
    ZPT_TEXT::AppendRouteMember(&m_Pending, k++, waypoint);
  }
  Emit();
  return S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::WriteAllRoutes() {
  CWaypointSortParameters parameters;
  parameters.SetCount(ROUTE_PAGE);
  CGUIDList routes;
  const WIQRESULT nQuery = m_pRouteProxy->GetSortedRoutes(&parameters, &routes);
  if (WIQ_FAILED(nQuery)) return nQuery;
  WiqGUID guid;
  for (WIQRESULT r = routes.GetFirst(&guid); r == S_WIQ_OK && Processing();
       r = routes.GetNext(&guid))
    WriteRouteSection(guid);
  return S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return Save([this] { return WriteUngroupedWaypoints(); });
}

WIQRESULT CZPTWaypointArchive::SaveGroup(int Interface, const WiqGUID& group,
                                         IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return Save([this, &group] { return WriteGroupWaypoints(group); });
}

WIQRESULT CZPTWaypointArchive::SaveAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return Save([this] {
    const WIQRESULT nUngrouped = WriteUngroupedWaypoints();
    const WIQRESULT nGroups = WriteAllGroups();
    return WIQ_FAILED(nGroups) ? nGroups : nUngrouped;
  });
}

WIQRESULT CZPTWaypointArchive::SaveAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return Save([this] { return WriteAllRoutes(); });
}

WIQRESULT CZPTWaypointArchive::SaveRoute(int Interface, const WiqGUID& route,
                                         IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  // A route that is not found writes nothing; the save itself succeeded.
  return Save([this, &route] {
    WriteRouteSection(route);
    return S_WIQ_OK;
  });
}

// ---------------------------------------------------------------------------
// Loading.

bool CZPTWaypointArchive::LoadWaypointSection(CIniReader& reader, int32_t n,
                                              LOAD_RESULT_T* pResult) {
  const std::string section = "Wp" + std::to_string(n);
  std::string name;
  reader.GetString(section, "Name", "", &name);
  if (name.empty()) return false;  // sections run without a gap; no name ends them too
  std::string loc, notes;
  reader.GetString(section, "Loc", ZPT_TEXT::NO_GROUP_LOC, &loc);
  const double latitude = reader.GetDouble(section, "Lat", 0.0);
  const double longitude = reader.GetDouble(section, "Long", 0.0);
  reader.GetString(section, "Notes", "", &notes);
  const double depth = reader.GetDouble(section, "Depth", ZPT_TEXT::NO_DEPTH);
  const double temperature = reader.GetDouble(section, "SeaTemp", ZPT_TEXT::NO_TEMPERATURE);
  const double time = reader.GetDouble(section, "Time", 0.0);

  // An identity is made only for a waypoint that the store can take, so a
  // full store ends the making of identities (not the reading).
  const auto waypointCount = [this](int32_t* p) { return m_pWaypointProxy->GetWaypointCount(p); };
  const bool bRoom = HasRoom(m_nWaypointLimit, waypointCount);
  CWaypoint waypoint(bRoom);
  std::string fileName = name;
  TrimTrailingBlanks(fileName);
  waypoint.SetName(Cut(fileName, CWaypointItem::MAX_NAME_LENGTH).c_str());
  waypoint.SetComment(Cut(notes, CWaypointItem::MAX_COMMENT_LENGTH).c_str());
  waypoint.SetLatLong(ReadPosition(latitude), ReadPosition(longitude));
  double t = 0.0;
  if (depth < ZPT_TEXT::NO_DEPTH &&
      RoundInRange(depth * ZPT_TEXT::HUNDREDTHS, INT32_MIN, INT32_MAX, &t))
    waypoint.SetDepth((int32_t)t);
  if (temperature > ZPT_TEXT::NO_TEMPERATURE &&
      RoundInRange((temperature + ZPT_TEXT::KELVIN_OFFSET) * ZPT_TEXT::HUNDREDTHS, 0, UINT16_MAX,
                   &t))
    waypoint.SetTemperature((uint16_t)t);
  uint16_t nDate = 0;
  uint32_t nTime = 0;
  if (time != 0.0) ReadDateTime(time, &nDate, &nTime);
  waypoint.SetDate(nDate);
  waypoint.SetTime(nTime);

  // A name the store already holds (without regard to case): the store
  // names the waypoint, and the renaming is remembered for the routes.
  WiqGUID clash;
  WIQRESULT r = m_pWaypointProxy->FindWaypointByName(waypoint.GetNameString(), &clash);
  pResult->Find(r);
  bool bStored = false;
  if (!bRoom) {
    // Refused as the full list refuses it.
    pResult->Store(E_WIQ_LIST_FULL);
  } else if (WIQ_SUCCEEDED(r)) {
    waypoint.SetName("");
    r = m_pWaypointProxy->AddWaypoint(waypoint);
    pResult->Store(r);
    NoteFull(r, &m_nWaypointLimit, waypointCount);
    bStored = WIQ_SUCCEEDED(r);
    if (WIQ_SUCCEEDED(r)) {
      CWaypoint stored;
      r = m_pWaypointProxy->GetWaypoint(waypoint.GetGUID(), &stored);
      pResult->Store(r);
      if (WIQ_SUCCEEDED(r)) m_WaypointNameMap.emplace(fileName, stored.GetNameString());
    }
  } else {
    r = m_pWaypointProxy->AddWaypoint(waypoint);
    pResult->Store(r);
    NoteFull(r, &m_nWaypointLimit, waypointCount);
    bStored = WIQ_SUCCEEDED(r);
  }
  JoinGroup(loc, waypoint.GetGUID(), bStored, pResult);
  return true;
}

void CZPTWaypointArchive::JoinGroup(const std::string& loc, const WiqGUID& waypoint,
                                    bool bWaypointStored, LOAD_RESULT_T* pResult) {
  std::string text = loc;
  TrimTrailingBlanks(text);
  if (text.empty() || text == ZPT_TEXT::NO_GROUP_LOC) return;  // in no group

  std::string groupName;
  const auto known = m_GroupNameMap.find(text);
  if (known != m_GroupNameMap.end()) {
    groupName = known->second;
  } else {
    groupName = text;
    WiqGUID existing;
    if (text.size() > CWaypointItem::MAX_NAME_LENGTH) {
      // Two long texts with the same beginning must not share a group.
      groupName = Cut(text, CWaypointItem::MAX_NAME_LENGTH);
      if (WIQ_SUCCEEDED(m_pGroupProxy->FindGroupByName(groupName.c_str(), &existing))) {
        char fresh[CWaypointItem::MAX_NAME_LENGTH + 1] = {0};
        m_pGroupProxy->GetNewGroupName(fresh);
        groupName = fresh;
      }
    }
    m_GroupNameMap.emplace(text, groupName);
  }

  WiqGUID groupGUID;
  WIQRESULT r = m_pGroupProxy->FindGroupByName(groupName.c_str(), &groupGUID);
  pResult->Find(r);
  if (WIQ_SUCCEEDED(r)) {
    CWaypointGroup group;
    r = m_pGroupProxy->CheckOutGroup(groupGUID, &group, LOAD_KEY);
    pResult->Store(r);
    if (WIQ_FAILED(r)) return;  // the waypoint joins no group
    group.AddWaypoint(waypoint);
    r = m_pGroupProxy->CheckInGroup(group, LOAD_KEY);
    pResult->Store(r);
    // A refused check-in must not leave the group locked for the rest.
    if (WIQ_FAILED(r)) m_pGroupProxy->UnlockGroup(groupGUID);
  } else {
    // A group gets an identity only when the store can take it: its member
    // is stored and the list has room. A group whose member is not stored
    // goes to the store without one, which refuses it as it refuses any
    // group with a member it does not hold.
    const auto groupCount = [this](int32_t* p) { return m_pGroupProxy->GetGroupCount(p); };
    const bool bRoom = HasRoom(m_nGroupLimit, groupCount);
    if (bWaypointStored && !bRoom) {
      pResult->Store(E_WIQ_LIST_FULL);  // refused as the full list refuses it
      return;
    }
    CWaypointGroup group(bWaypointStored);
    group.SetName(groupName.c_str());
    group.AddWaypoint(waypoint);
    r = m_pGroupProxy->AddGroup(group);
    pResult->Store(r);
    NoteFull(r, &m_nGroupLimit, groupCount);
  }
}

bool CZPTWaypointArchive::LoadRouteSection(CIniReader& reader, int32_t n, LOAD_RESULT_T* pResult) {
  const std::string section = "Rt" + std::to_string(n);
  std::string name;
  reader.GetString(section, "Name", "", &name);
  if (name.empty()) return false;
  const auto routeCount = [this](int32_t* p) { return m_pRouteProxy->GetRouteCount(p); };
  const bool bRoom = HasRoom(m_nRouteLimit, routeCount);
  CWaypointRoute route(bRoom);  // an identity only for a route the store can take
  TrimTrailingBlanks(name);
  route.SetName(Cut(name, CWaypointItem::MAX_NAME_LENGTH).c_str());
  for (int32_t k = 0;; ++k) {
    std::string member;
    reader.GetString(section, "Mk" + std::to_string(k), "", &member);
    if (member.empty()) break;
    TrimTrailingBlanks(member);
    // The member is looked up as written: a name longer than a stored name
    // can be finds nothing (the waypoint was stored under its first 16
    // characters), unless the waypoint reading recorded it as renamed.
    const auto renamed = m_WaypointNameMap.find(member);
    const std::string storedName = renamed != m_WaypointNameMap.end() ? renamed->second : member;
    WiqGUID guid;
    if (WIQ_FAILED(m_pWaypointProxy->FindWaypointByName(storedName.c_str(), &guid)))
      return true;            // a member that is not there drops the whole route
    route.AddWaypoint(guid);  // the 51st member, or one equal to the one before, is left out
  }
  if (!bRoom) {
    pResult->Store(E_WIQ_LIST_FULL);  // refused as the full list refuses it
    return true;
  }
  WIQRESULT r = m_pRouteProxy->AddRoute(route);
  if (r == E_WIQ_NAME_IN_USE) {
    // The store keeps one route of a name: a second route of the file with
    // that name is kept under a fresh one rather than lost.
    char fresh[CWaypointItem::MAX_NAME_LENGTH + 1] = {0};
    if (WIQ_SUCCEEDED(m_pRouteProxy->GetNewRouteName(fresh))) {
      route.SetName(fresh);
      r = m_pRouteProxy->AddRoute(route);
    }
  }
  pResult->Store(r);
  NoteFull(r, &m_nRouteLimit, routeCount);
  return true;
}

WIQRESULT CZPTWaypointArchive::LoadAllWaypoints(int Interface, IWaypointArchiveCallback*,
                                                CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  BindProxies();
  CIniReader reader(m_Filename);
  // A file that is there but cannot be read is no archive without sections.
  if (reader.ReadFailed()) return E_WIQ_FAIL;
  m_nWaypointLimit = WAYPOINT_PAGE;
  m_nGroupLimit = GROUP_PAGE;
  LOAD_RESULT_T result;
  for (int32_t n = 0; n < INT32_MAX && LoadWaypointSection(reader, n, &result); ++n) {
  }
  // A waypoint or group that could not be stored is never hidden behind a
  // later success.
  return WIQ_SUCCEEDED(result.nLast) ? result.nFirstFailure : result.nLast;
}

WIQRESULT CZPTWaypointArchive::LoadAllRoutes(int Interface, IWaypointArchiveCallback*, CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  BindProxies();
  CIniReader reader(m_Filename);
  if (reader.ReadFailed()) return E_WIQ_FAIL;
  m_nRouteLimit = ROUTE_PAGE;
  LOAD_RESULT_T result;
  for (int32_t n = 0; n < INT32_MAX && LoadRouteSection(reader, n, &result); ++n) {
  }
  return result.nFirstFailure;
}

// ---------------------------------------------------------------------------
// What this archive does not do, and the direct operations.

WIQRESULT CZPTWaypointArchive::IsProcessing(int, bool* pProcessing) {
  if (pProcessing == nullptr) return E_WIQ_INVALIDARG;
  *pProcessing = Processing();
  return S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::CancelProcessing(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  m_bProcessing = 0;
  return S_WIQ_OK;
}

WIQRESULT CZPTWaypointArchive::LoadUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::LoadGroup(int Interface, const WiqGUID&, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::LoadRoute(int Interface, const WiqGUID&, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::DeleteUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::DeleteGroup(int Interface, const WiqGUID&,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::DeleteAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::DeleteAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::DeleteRoute(int Interface, const WiqGUID&,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  if (pDetails != nullptr) pDetails->Clear();
  return E_WIQ_FAIL;
}

WIQRESULT CZPTWaypointArchive::Reserved1(int Interface, IWaypointArchiveCallback*, CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_NOT_IMPLEMENTED;
}

WIQRESULT CZPTWaypointArchive::Reserved2(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_ZPT);
  return E_WIQ_NOT_IMPLEMENTED;
}
