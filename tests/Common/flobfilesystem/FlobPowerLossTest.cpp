// Power loss at every programming operation of a scripted workload on a
// small simulated NOR device, then at every operation of the mount that
// repairs the result. After each cut a copy of the device is mounted again
// and compared with a model of what the store acknowledged. Then writes that
// fail once while the device keeps running, at random over many seeds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "CFlobFilesystem.h"
#include "FlobInvariants.h"
#include "NorFlashSim.h"

namespace {

constexpr uint32_t SECTOR_SIZE = 256;
constexpr uint32_t SECTOR_COUNT = 6;
constexpr int IDENTITIES = 10;

struct OP_T {
  bool bDelete;
  int nId;
  uint32_t nVersion;  // what a write stores (its length and bytes follow from it)
};

WiqGUID IdOf(int n) { return WiqGUID(0x1234, 0, (uint16_t)(n * 7), (uint16_t)n); }
uint32_t TypeOf(int n) { return n % 3 == 0 ? 34 : 1; }

std::vector<uint8_t> Payload(int nId, uint32_t nVersion) {
  // Mostly small records of odd and even lengths, now and then a big one that
  // cannot fit behind much else in a sector.
  // The first two bytes name the version, so that a record read back tells
  // which write stored it.
  uint32_t len = 2 + ((nVersion % 11 == 5) ? 90 + nId : (nVersion * 13 + nId * 5) % 41);
  std::vector<uint8_t> v(len);
  v[0] = (uint8_t)nVersion;
  v[1] = (uint8_t)(nVersion >> 8);
  for (uint32_t i = 2; i < len; ++i) v[i] = (uint8_t)(nId * 31 + nVersion * 17 + i * 3);
  return v;
}

std::vector<OP_T> Script() {
  std::mt19937 rng(20261221);
  std::vector<OP_T> ops;
  uint32_t version = 1;
  for (int i = 0; i < 120; ++i) {
    int id = (int)(rng() % IDENTITIES);
    bool del = rng() % 6 == 0;
    ops.push_back(OP_T{del, id, del ? 0 : version++});
  }
  return ops;
}

using Model = std::map<int, uint32_t>;  // identity -> version stored

struct RUN_T {
  Model acked;                   // every operation that reported success
  std::optional<OP_T> inFlight;  // the operation the cut interrupted
  bool bMounted = false;
};

WIQRESULT Apply(CFlobFilesystem& fs, const OP_T& op) {
  if (op.bDelete) {
    WIQRESULT r = fs.DeleteFlob(IdOf(op.nId));
    return r == E_WIQ_FLOB_NOT_FOUND ? S_WIQ_OK : r;
  }
  std::vector<uint8_t> p = Payload(op.nId, op.nVersion);
  return fs.WriteFlob(TypeOf(op.nId), IdOf(op.nId), p.data(), (uint32_t)p.size());
}

void Acknowledge(Model& m, const OP_T& op) {
  if (op.bDelete)
    m.erase(op.nId);
  else
    m[op.nId] = op.nVersion;
}

// Runs the script on sim until it completes or the power fails.
RUN_T RunScript(CNorFlashSim& sim, const std::vector<OP_T>& ops, uint32_t* pCompactions = nullptr) {
  RUN_T run;
  CFlobFilesystem fs(&sim);
  if (fs.Mount() != S_WIQ_OK) return run;
  run.bMounted = true;
  for (const OP_T& op : ops) {
    if (WIQRESULT r = Apply(fs, op); r != S_WIQ_OK) {
      if (!sim.PowerLost())
        ADD_FAILURE() << "operation failed with " << std::hex << r << " without a cut";
      run.inFlight = op;
      break;
    }
    Acknowledge(run.acked, op);
  }
  if (pCompactions) *pCompactions = fs.GetCompactionCount();
  return run;
}

std::optional<uint32_t> ReadVersion(CFlobFilesystem& fs, int id, std::string* pFault) {
  uint32_t len = 0;
  if (fs.GetFlobLength(IdOf(id), &len) != S_WIQ_OK) return std::nullopt;
  std::vector<uint8_t> buf(len + 1);
  uint32_t type = 0;
  if (fs.ReadFlob(&type, IdOf(id), buf.data(), (uint32_t)buf.size()) != S_WIQ_OK ||
      type != TypeOf(id)) {
    *pFault = "record unreadable";
    return 0;
  }
  buf.resize(len);
  uint32_t v = len >= 2 ? (uint32_t)(buf[0] | (buf[1] << 8)) : 0;
  if (v == 0 || Payload(id, v) != buf) {
    *pFault = "record holds bytes no write stored";
    return 0;
  }
  return v;
}

// Empty when the mounted store holds exactly the model, the interrupted
// operation showing either its old or its new state.
std::string Compare(CFlobFilesystem& fs, const RUN_T& run) {
  std::string fault;
  uint32_t nFound = 0;
  for (int id = 0; id < IDENTITIES; ++id) {
    std::optional<uint32_t> got = ReadVersion(fs, id, &fault);
    if (!fault.empty()) return fault + " for identity " + std::to_string(id);
    if (got) ++nFound;
    // -1 stands for "no record" so that the states compare as plain numbers.
    const int64_t nGot = got ? (int64_t)*got : -1;
    auto it = run.acked.find(id);
    const int64_t nOld = it == run.acked.end() ? -1 : (int64_t)it->second;
    if (nGot == nOld) continue;
    if (run.inFlight && run.inFlight->nId == id) {
      const int64_t nNew = run.inFlight->bDelete ? -1 : (int64_t)run.inFlight->nVersion;
      if (nGot == nNew) continue;
    }
    return "identity " + std::to_string(id) + " reads " + (got ? std::to_string(*got) : "nothing") +
           ", expected " + (nOld >= 0 ? std::to_string(nOld) : "nothing");
  }
  if (nFound != fs.GetRecordCount()) return "records under identities never written";
  return std::string();
}

// Mounts a copy of image, checks it against the run, keeps writing, mounts
// again and checks once more.
// A device that reads the format as it stands takes the last sector in use
// as current: an interrupted image must never show two.
unsigned SectorsInUse(const std::vector<uint8_t>& image) {
  unsigned n = 0;
  for (uint32_t i = 0; i < SECTOR_COUNT; ++i)
    n += RawSectorState(image, SECTOR_SIZE, i) == FLOB_SECTOR_IN_USE;
  return n;
}

void CheckRecovery(const std::vector<uint8_t>& image, RUN_T run, const std::string& where) {
  CNorFlashSim sim(SECTOR_SIZE, SECTOR_COUNT, image);
  {
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << where;
    ASSERT_EQ(Compare(fs, run), "") << where;
    ASSERT_EQ(CheckFlobInvariants(sim.m_Image, SECTOR_SIZE, SECTOR_COUNT, fs), "") << where;
    // Settle the interrupted operation to what the store now shows, then go
    // on writing: every identity gets a new value and two are deleted.
    Model now;
    for (int id = 0; id < IDENTITIES; ++id) {
      std::string fault;
      if (std::optional<uint32_t> v = ReadVersion(fs, id, &fault)) now[id] = *v;
    }
    run.acked = now;
    run.inFlight.reset();
    for (int id = 0; id < IDENTITIES; ++id) {
      OP_T op{id % 4 == 1, id, (uint32_t)(1000 + id * 3)};
      ASSERT_EQ(Apply(fs, op), S_WIQ_OK) << where << ", writing on after it, identity " << id;
      Acknowledge(run.acked, op);
    }
    ASSERT_EQ(CheckFlobInvariants(sim.m_Image, SECTOR_SIZE, SECTOR_COUNT, fs), "") << where;
  }
  CFlobFilesystem again(&sim);
  ASSERT_EQ(again.Mount(), S_WIQ_OK) << where;
  ASSERT_EQ(Compare(again, run), "") << where << ", second mount";
  ASSERT_EQ(sim.m_nViolations, 0u) << where;
}

TEST(FlobPowerLoss, EveryCutOfTheWorkloadAndOfTheRepairingMountLosesNothing) {
  const std::vector<OP_T> ops = Script();

  CNorFlashSim whole(SECTOR_SIZE, SECTOR_COUNT);
  uint32_t nCompactions = 0;
  RUN_T full = RunScript(whole, ops, &nCompactions);
  ASSERT_TRUE(full.bMounted);
  ASSERT_FALSE(full.inFlight.has_value());
  ASSERT_GE(nCompactions, 3u) << "the workload must compact repeatedly";
  ASSERT_EQ(whole.m_nViolations, 0u);
  const uint64_t nTotal = whole.Operations();

  uint64_t nRepairCuts = 0;
  for (uint64_t n = 1; n <= nTotal; ++n) {
    CNorFlashSim sim(SECTOR_SIZE, SECTOR_COUNT);
    sim.CutPowerAt(n);
    RUN_T run = RunScript(sim, ops);
    ASSERT_TRUE(sim.PowerLost());
    ASSERT_EQ(sim.m_nViolations, 0u) << "cut at " << n;
    ASSERT_LE(SectorsInUse(sim.m_Image), 1u) << "cut at " << n;
    const std::string where = "cut at operation " + std::to_string(n);
    CheckRecovery(sim.m_Image, run, where);
    if (HasFatalFailure()) return;

    // How much does the mount repair here? Cut it at each of those steps.
    CNorFlashSim probe(SECTOR_SIZE, SECTOR_COUNT, sim.m_Image);
    {
      CFlobFilesystem fs(&probe);
      ASSERT_EQ(fs.Mount(), S_WIQ_OK) << where;
    }
    for (uint64_t m = 1; m <= probe.Operations(); ++m) {
      CNorFlashSim repair(SECTOR_SIZE, SECTOR_COUNT, sim.m_Image);
      repair.CutPowerAt(m);
      {
        CFlobFilesystem fs(&repair);
        fs.Mount();
      }
      ASSERT_EQ(repair.m_nViolations, 0u);
      ASSERT_LE(SectorsInUse(repair.m_Image), 1u) << where << ", mount cut at " << m;
      CheckRecovery(repair.m_Image, run, where + ", mount cut at " + std::to_string(m));
      if (HasFatalFailure()) return;
      ++nRepairCuts;
    }
  }
  EXPECT_GT(nRepairCuts, 0u);
  RecordProperty("operations", (int)nTotal);
  RecordProperty("compactions", (int)nCompactions);
  RecordProperty("repair_cuts", (int)nRepairCuts);
}

TEST(FlobPowerLoss, ReadOnlyMountOfAnInterruptedDeviceChangesNothingAndReadsTheSame) {
  const std::vector<OP_T> ops = Script();
  CNorFlashSim whole(SECTOR_SIZE, SECTOR_COUNT);
  RunScript(whole, ops);
  const uint64_t nTotal = whole.Operations();
  for (uint64_t n = 1; n <= nTotal; n += 7) {
    CNorFlashSim sim(SECTOR_SIZE, SECTOR_COUNT);
    sim.CutPowerAt(n);
    RUN_T run = RunScript(sim, ops);
    if (!run.bMounted) continue;
    const std::vector<uint8_t> before = sim.m_Image;
    CNorFlashSim ro(SECTOR_SIZE, SECTOR_COUNT, before);
    CFlobFilesystem fs(&ro, true);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << n;
    ASSERT_EQ(ro.Operations(), 0u) << "a read-only mount programmed the device, cut at " << n;
    ASSERT_EQ(Compare(fs, run), "") << "cut at " << n;
    EXPECT_EQ(fs.WriteFlob(1, IdOf(0), "x", 1), E_WIQ_FLOB_READ_ONLY);
  }
}

uint32_t ModelBytes(const Model& m) {
  uint32_t n = 0;
  for (const auto& kv : m) n += 14 + (uint32_t)((Payload(kv.first, kv.second).size() + 1) & ~1u);
  return n;
}

// Mounts with faults still being injected: a mount that fails is tried again,
// as a device would after a reset.
bool MountRetrying(CFlobFilesystem& fs) {
  for (int i = 0; i < 50; ++i)
    if (fs.Mount() == S_WIQ_OK) return true;
  return false;
}

TEST(FlobTransientFaults, WritesThatFailOnceNeitherLoseNorReviveRecordsNorFillTheStore) {
  const uint32_t nCapacity = (SECTOR_COUNT - 1) * (SECTOR_SIZE - 14);
  unsigned nFaults = 0;
  for (uint32_t seed = 1; seed <= 250; ++seed) {
    const std::string where = "seed " + std::to_string(seed);
    std::mt19937 rng(seed);
    CNorFlashSim sim(SECTOR_SIZE, SECTOR_COUNT);
    sim.InjectFaults(seed, 40 + seed % 60);
    auto fs = std::make_unique<CFlobFilesystem>(&sim);
    ASSERT_TRUE(MountRetrying(*fs)) << where;
    RUN_T run;
    uint32_t version = 1;
    for (int i = 0; i < 250; ++i) {
      if (i % 60 == 59) {
        // The device restarts in the middle of it all.
        fs = std::make_unique<CFlobFilesystem>(&sim);
        ASSERT_TRUE(MountRetrying(*fs)) << where << ", op " << i;
        ASSERT_EQ(Compare(*fs, run), "") << where << ", remounted at op " << i;
      }
      OP_T op{rng() % 5 == 0, (int)(rng() % IDENTITIES), 0};
      if (!op.bDelete) op.nVersion = version++;
      WIQRESULT r = Apply(*fs, op);
      if (r == S_WIQ_OK) {
        Acknowledge(run.acked, op);
      } else {
        if (r == E_WIQ_FLOB_FULL) {
          Model after = run.acked;
          Acknowledge(after, op);
          ASSERT_GT(ModelBytes(after), nCapacity / 2)
              << where << ", op " << i << ": full while mostly free";
        }
        // A failed operation changes nothing the store shows.
        ASSERT_EQ(Compare(*fs, run), "")
            << where << ", op " << i << " failed with " << std::hex << r;
      }
      // Whatever the failures left on flash, a restart now finds the same.
      CNorFlashSim copy(SECTOR_SIZE, SECTOR_COUNT, sim.m_Image);
      CFlobFilesystem remounted(&copy);
      ASSERT_EQ(remounted.Mount(), S_WIQ_OK) << where << ", op " << i;
      ASSERT_EQ(Compare(remounted, run), "") << where << ", a copy mounted after op " << i;
    }
    nFaults += sim.m_nFaults;
    ASSERT_EQ(sim.m_nViolations, 0u) << where;

    // With the faults gone the same store takes a new value for every
    // identity, and a remount shows exactly what was acknowledged.
    sim.InjectFaults(0, 0);
    for (int id = 0; id < IDENTITIES; ++id) {
      OP_T op{false, id, (uint32_t)(2000 + id)};
      ASSERT_EQ(Apply(*fs, op), S_WIQ_OK)
          << where << ", writing identity " << id << " after the faults";
      Acknowledge(run.acked, op);
    }
    CheckRecovery(sim.m_Image, run, where);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(nFaults, 0u);
}

}  // namespace
