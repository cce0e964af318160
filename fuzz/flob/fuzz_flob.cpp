// Mounts arbitrary bytes as a card and walks every record: first as a flash
// image behind an in-memory device, then as a whole ".fsh" file through the
// host-file driver. Differential: a writable mount must succeed wherever a
// read-only mount does and agree with it; the writes and deletes the input
// asks for must do what they report, and a remount (writable and read-only)
// must agree with the store. Any crash, leak, overrun, broken invariant or
// disagreement is a find.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// Every record of a store, by identity: its type and its bytes.
struct RECORD_T {
  uint32_t nType;
  std::vector<uint8_t> data;
  bool operator==(const RECORD_T& o) const { return nType == o.nType && data == o.data; }
};
typedef std::map<uint64_t, RECORD_T> CONTENT_T;

uint64_t KeyOf(const WiqGUID& g) {
  return ((uint64_t)g.w0 << 48) | ((uint64_t)g.w1 << 32) | ((uint64_t)g.w2 << 16) | g.w3;
}

// Walks every record, checking the store's own accounting, and returns what
// it holds.
CONTENT_T Walk(CFlobFilesystem& fs) {
  uint64_t nLive = 0;
  std::vector<WiqGUID> ids;
  fs.ForEachRecord([&](const FLOB_INFO_T& e) {
    ids.push_back(e.guid);
    nLive += 14 + e.nLength + (e.nLength & 1);
  });
  if (nLive != fs.GetLiveBytes()) __builtin_trap();
  CONTENT_T content;
  std::vector<uint8_t> buf(65536);
  for (const WiqGUID& g : ids) {
    uint32_t len = 0, type = 0;
    if (fs.GetFlobLength(g, &len) != S_WIQ_OK || len > fs.GetMaxRecordLength()) __builtin_trap();
    if (fs.ReadFlob(&type, g, buf.data(), len) != S_WIQ_OK) __builtin_trap();
    CGUIDList list;
    fs.GetGuidList(type, &list);
    if (!list.Contains(g)) __builtin_trap();
    content[KeyOf(g)] = RECORD_T{type, std::vector<uint8_t>(buf.begin(), buf.begin() + len)};
  }
  return content;
}

// Differential: a writable mount succeeds wherever a read-only mount of the
// same bytes does and shows the same records; its writes and deletes do what
// they report (on a device that never fails the only refusal is a full
// store); a remount, writable or read-only, shows what the store showed.
void CheckWritable(IFlashDriver& device, const CONTENT_T& readOnly, const uint8_t* ops, size_t nOps,
                   IFlashDriver* pRemountDevice) {
  CONTENT_T model;
  {
    CFlobFilesystem fs(&device);
    if (fs.Mount() != S_WIQ_OK) __builtin_trap();
    model = Walk(fs);
    if (!(model == readOnly)) __builtin_trap();
    for (size_t i = 0; i + 2 <= nOps && i < 16; i += 2) {
      const WiqGUID g(1, 2, 3, (uint16_t)(ops[i] % 8));
      const uint32_t nLength = ops[i + 1];
      if (ops[i] & 0x80) {
        WIQRESULT r = fs.DeleteFlob(g);
        if (r == S_WIQ_OK) {
          if (!model.erase(KeyOf(g))) __builtin_trap();
        } else if (r != E_WIQ_FLOB_NOT_FOUND || model.count(KeyOf(g))) {
          __builtin_trap();
        }
        continue;
      }
      std::vector<uint8_t> data(nLength, (uint8_t)(ops[i] ^ i));
      WIQRESULT r = fs.WriteFlob(1, g, data.data(), nLength);
      if (r == S_WIQ_OK)
        model[KeyOf(g)] = RECORD_T{1, data};
      else if (r != E_WIQ_FLOB_FULL &&
               !(r == E_WIQ_INVALIDARG && nLength > fs.GetMaxRecordLength()))
        __builtin_trap();
      if (!(Walk(fs) == model)) __builtin_trap();
    }
    if (fs.Unmount() != S_WIQ_OK) __builtin_trap();
  }
  CFlobFilesystem again(pRemountDevice ? pRemountDevice : &device);
  if (again.Mount() != S_WIQ_OK) __builtin_trap();
  if (!(Walk(again) == model)) __builtin_trap();
  CFlobFilesystem reader(pRemountDevice ? pRemountDevice : &device, true);
  if (reader.Mount() != S_WIQ_OK) __builtin_trap();
  if (!(Walk(reader) == model)) __builtin_trap();
}

// The input: one byte for the sector size, sixteen bytes of operations, then
// the image.
void MountImage(const uint8_t* data, size_t size) {
  if (size < 17) return;
  uint32_t nSectorSize = 64u << (data[0] % 5);  // 64 ... 1024
  size_t n = (size - 17) / nSectorSize;
  if (n < 3) return;
  std::vector<uint8_t> image(data + 17, data + 17 + n * nSectorSize);
  CONTENT_T readOnly;
  {
    CRamFlash ram(image, nSectorSize);
    CFlobFilesystem fs(&ram, true);
    if (fs.Mount() != S_WIQ_OK) __builtin_trap();
    readOnly = Walk(fs);
    if (ram.m_Image != image) __builtin_trap();  // read-only writes nothing
  }
  CRamFlash ram(image, nSectorSize);
  CheckWritable(ram, readOnly, data + 1, 16, nullptr);
}

std::vector<uint8_t> FileBytes(const char* path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// The same bytes as a whole ".fsh" file through the host-file driver.
void OpenFile(const uint8_t* data, size_t size) {
  // One temporary file per input, gone at the end of the input.
  char path[] = "/tmp/fuzz_flob_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  bool bWritten = pwrite(fd, data, size, 0) == (ssize_t)size;
  close(fd);
  CONTENT_T readOnly;
  bool bMounted = false;
  {
    CFlashFileDriver driver;
    if (bWritten && driver.OpenForReading(path) == S_WIQ_OK) {
      CFlobFilesystem fs(&driver, true);
      if (fs.Mount() != S_WIQ_OK) __builtin_trap();
      readOnly = Walk(fs);
      bMounted = true;
    }
    driver.Close();
  }
  if (bMounted) {
    // The same work on a copy of the file that is written only at Close
    // leaves the same bytes as the work written word by word in order.
    const std::string copy = std::string(path) + ".c";
    int cfd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (cfd < 0) __builtin_trap();
    if (pwrite(cfd, data, size, 0) != (ssize_t)size) __builtin_trap();
    close(cfd);
    for (CFlashFileDriver::WRITE_MODE mode :
         {CFlashFileDriver::WRITE_IN_ORDER, CFlashFileDriver::WRITE_AT_CLOSE}) {
      CFlashFileDriver driver;
      driver.SetWriteMode(mode);
      if (driver.Open(mode == CFlashFileDriver::WRITE_IN_ORDER ? path : copy.c_str()) != S_WIQ_OK)
        __builtin_trap();
      const uint8_t ops[4] = {3, 9, 0x83, 0};
      CheckWritable(driver, readOnly, ops, sizeof ops, nullptr);
      if (driver.Close() != S_WIQ_OK) __builtin_trap();
    }
    if (FileBytes(path) != FileBytes(copy.c_str())) __builtin_trap();
    unlink(copy.c_str());
  }
  unlink(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MountImage(data, size);
  OpenFile(data, size);
  return 0;
}
