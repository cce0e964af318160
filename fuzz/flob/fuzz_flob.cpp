// Mounts arbitrary bytes as a card and walks every record: first as a flash
// image behind an in-memory device (read-only, then writable with a write,
// a delete and a second mount), then as a whole ".fsh" file through the
// host-file driver. Any crash, leak, overrun or broken invariant is a find.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CFlashFileDriver.h"
#include "CFlobFilesystem.h"
#include "GUIDList.h"

namespace {

// A device that programs like the host file: a write replaces the word.
class CRamFlash : public IFlashDriver {
 public:
  CRamFlash(std::vector<uint8_t> image, uint32_t nSectorSize)
      : m_Image(std::move(image)), m_nSectorSize(nSectorSize) {}
  WIQRESULT ReadWord(uint32_t off, uint16_t* p) override {
    if ((off & 1) || (uint64_t)off + 2 > m_Image.size()) return E_WIQ_INVALIDARG;
    *p = (uint16_t)(m_Image[off] | (m_Image[off + 1] << 8));
    return S_WIQ_OK;
  }
  WIQRESULT WriteWord(uint32_t off, uint16_t v) override {
    if ((off & 1) || (uint64_t)off + 2 > m_Image.size())
      __builtin_trap();  // the store never does this
    m_Image[off] = (uint8_t)v;
    m_Image[off + 1] = (uint8_t)(v >> 8);
    return S_WIQ_OK;
  }
  WIQRESULT EraseSector(uint32_t off) override {
    if (off >= m_Image.size()) __builtin_trap();
    std::memset(&m_Image[off & ~(m_nSectorSize - 1)], 0xFF, m_nSectorSize);
    return S_WIQ_OK;
  }
  WIQRESULT WriteBuffer(uint32_t off, const void* p, uint32_t n) override {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < n; i += 2)
      WriteWord(off + i, (uint16_t)(b[i] | ((i + 1 < n ? b[i + 1] : 0xFF) << 8)));
    return S_WIQ_OK;
  }
  WIQRESULT ReadBuffer(uint32_t off, void* p, uint32_t n) override {
    if ((off & 1) || (uint64_t)off + n > m_Image.size()) __builtin_trap();  // never past the device
    if (n) std::memcpy(p, &m_Image[off], n);
    return S_WIQ_OK;
  }
  WIQRESULT Initialise() override { return S_WIQ_OK; }
  uint32_t GetTotalSize() override { return (uint32_t)m_Image.size(); }
  uint32_t GetSectorCount() override { return (uint32_t)(m_Image.size() / m_nSectorSize); }
  uint32_t GetSectorSize() override { return m_nSectorSize; }
  WIQRESULT Flush() override { return S_WIQ_OK; }
  std::vector<uint8_t> m_Image;

 private:
  uint32_t m_nSectorSize;
};

void Walk(CFlobFilesystem& fs) {
  uint64_t nLive = 0;
  std::vector<WiqGUID> ids;
  fs.ForEachRecord([&](const FLOB_INFO_T& e) {
    ids.push_back(e.guid);
    nLive += 14 + e.nLength + (e.nLength & 1);
  });
  if (nLive != fs.GetLiveBytes()) __builtin_trap();
  std::vector<uint8_t> buf(65536);
  for (const WiqGUID& g : ids) {
    uint32_t len = 0, type = 0;
    if (fs.GetFlobLength(g, &len) != S_WIQ_OK || len > fs.GetMaxRecordLength()) __builtin_trap();
    if (fs.ReadFlob(&type, g, buf.data(), len) != S_WIQ_OK) __builtin_trap();
    CGUIDList list;
    fs.GetGuidList(type, &list);
    if (!list.Contains(g)) __builtin_trap();
  }
}

void MountImage(const uint8_t* data, size_t size) {
  if (size < 2) return;
  uint32_t nSectorSize = 64u << (data[0] % 5);  // 64 ... 1024
  size_t n = (size - 1) / nSectorSize;
  if (n < 3) return;
  std::vector<uint8_t> image(data + 1, data + 1 + n * nSectorSize);
  {
    CRamFlash ram(image, nSectorSize);
    CFlobFilesystem fs(&ram, true);
    if (fs.Mount() != S_WIQ_OK) __builtin_trap();
    Walk(fs);
    if (ram.m_Image != image) __builtin_trap();  // read-only writes nothing
  }
  CRamFlash ram(image, nSectorSize);
  {
    CFlobFilesystem fs(&ram);
    if (fs.Mount() != S_WIQ_OK) return;
    Walk(fs);
    const uint8_t rec[5] = {1, 2, 3, 4, 5};
    fs.WriteFlob(1, WiqGUID(1, 2, 3, 4), rec, sizeof rec);
    uint32_t before = fs.GetRecordCount();
    WiqGUID first;
    bool bAny = false;
    fs.ForEachRecord([&](const FLOB_INFO_T& e) {
      if (!bAny) first = e.guid, bAny = true;
    });
    if (bAny && fs.DeleteFlob(first) == S_WIQ_OK) --before;
    Walk(fs);
    CFlobFilesystem again(&ram);
    if (again.Mount() != S_WIQ_OK) __builtin_trap();
    Walk(again);
    if (again.GetRecordCount() != before) __builtin_trap();
  }
}

void OpenFile(const uint8_t* data, size_t size) {
  // One temporary file per input, gone as soon as the driver has it open:
  // nothing is left behind, however the run ends.
  char path[] = "/tmp/fuzz_flob_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  bool bWritten = pwrite(fd, data, size, 0) == (ssize_t)size;
  close(fd);
  CFlashFileDriver driver;
  WIQRESULT r = bWritten ? driver.OpenForReading(path) : E_WIQ_FAIL;
  unlink(path);
  if (r != S_WIQ_OK) return;
  {
    CFlobFilesystem fs(&driver, true);
    if (fs.Mount() == S_WIQ_OK) Walk(fs);
  }
  driver.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MountImage(data, size);
  OpenFile(data, size);
  return 0;
}
