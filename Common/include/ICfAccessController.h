// ICfAccessController: access to the files of a Compact Flash card: listing
// a folder, opening files, creating folders, file sizes.
//
// Names are the card's: folders are separated by '\' (or '/'), and leading
// '\' are ignored, so "\\wp\a.dat", "\wp\a.dat" and "wp\a.dat" all name the
// file a.dat in the card's folder wp. A name can never reach outside the
// card: a ".." part, a name that starts with '/' (a host path), a ':' (a
// drive letter or a stream) and symbolic links that lead out of the card (a
// link to an absolute path counts as leading out) are refused like a
// missing file. There is no limit on the length of a name apart from the
// host's own.
//
// CCfDirectoryList is one folder's listing: entries in the order the host
// delivers them, walked with a cursor of its own (GetFirst/GetNext copy the
// entry out and report the end with E_WIQ_FAIL). A list belongs to one task
// at a time.
//
// The controller may be called from any task; each call stands alone.
#ifndef WIQ_ICFACCESSCONTROLLER_H
#define WIQ_ICFACCESSCONTROLLER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ICfFile.h"
#include "WiqResult.h"

// Attribute bits of a listing entry.
enum : uint8_t {
  CF_ATTR_READ_ONLY = 0x01,
  CF_ATTR_HIDDEN = 0x02,
  CF_ATTR_SYSTEM = 0x04,
  CF_ATTR_DIRECTORY = 0x10,
  CF_ATTR_ARCHIVE = 0x20,
};

// Characters of a listed name that an entry keeps.
constexpr size_t CF_DIR_NAME_LENGTH = 12;

// One listing entry, 14 bytes: the first 12 characters of the name with a
// NUL, and the attribute bits.
struct CF_DIR_ENTRY_T {
  char Name[CF_DIR_NAME_LENGTH + 1];
  uint8_t Attributes;
};
static_assert(sizeof(CF_DIR_ENTRY_T) == 14, "a listing entry is 14 bytes");

class CCfDirectoryList {
 public:
  void Clear() {
    m_Entries.clear();
    m_nCursor = 0;
  }
  void Append(const CF_DIR_ENTRY_T& entry) { m_Entries.push_back(entry); }
  size_t GetCount() const { return m_Entries.size(); }
  // The entry at nIndex; E_WIQ_INVALIDARG past the end or for a null pEntry.
  WIQRESULT GetAt(size_t nIndex, CF_DIR_ENTRY_T* pEntry) const {
    if (pEntry == nullptr || nIndex >= m_Entries.size()) return E_WIQ_INVALIDARG;
    *pEntry = m_Entries[nIndex];
    return S_WIQ_OK;
  }
  WIQRESULT GetFirst(CF_DIR_ENTRY_T* pEntry) {
    m_nCursor = 0;
    return GetNext(pEntry);
  }
  WIQRESULT GetNext(CF_DIR_ENTRY_T* pEntry) {
    if (pEntry == nullptr || m_nCursor >= m_Entries.size()) return E_WIQ_FAIL;
    *pEntry = m_Entries[m_nCursor++];
    return S_WIQ_OK;
  }

 private:
  std::vector<CF_DIR_ENTRY_T> m_Entries;
  size_t m_nCursor = 0;  // the entry GetNext copies out next
};

// The card's listener; the emulated card never calls it.
class ICfAccessCallback {
 public:
  virtual ~ICfAccessCallback() = default;
};

class ICfAccessController {
 public:
  // Lists the folder pPath ("" or "\" for the card's own folder) into
  // pList, which is emptied first. False when the folder cannot be listed
  // (missing, not a folder, or refused); an empty folder gives true and no
  // entries. "." and ".." are not listed.
  virtual bool ListDirectory(const char* pPath, CCfDirectoryList* pList) = 0;
  // Opens the file pFileName for this caller alone (a second open of the
  // same file fails until the first is closed). With bWrite it is opened
  // for reading and writing and created when missing (never truncated);
  // else for reading, and only when it exists. On success the holder takes
  // the new file (destroying the one it held); on failure the holder is left
  // as it was. Only plain files open.
  virtual bool OpenFile(const char* pFileName, CCfFileHolder* pHolder, bool bWrite) = 0;
  // As OpenFile for reading, but the file can also queue its reads.
  virtual bool OpenScheduledFile(const char* pFileName, CCfScheduledFileHolder* pHolder) = 0;
  // Not provided by the emulated card: false.
  virtual bool Reserved4(const void* pFirst, const void* pSecond) = 0;
  // Creates the folder pName (its parent must exist); false when the host
  // did not create it (it exists already, or the name is refused).
  virtual bool MakeDirectory(const char* pName) = 0;
  // The size in bytes of the plain file pName; false when there is none,
  // or when its size does not fit 32 bits.
  virtual bool GetFileSize(const char* pName, uint32_t* pSize) = 0;
  // Operations of a real card that the emulated card answers with fixed
  // values and that do nothing.
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual int Reserved9() = 0;   // 1
  virtual int Reserved10() = 0;  // 1
  virtual void Reserved11() = 0;
  virtual bool Reserved12() = 0;  // true
  virtual void Reserved13() = 0;
  // Keeps the card's listener (which must not be null).
  virtual void SetCallback(ICfAccessCallback* pInterface) = 0;
  virtual int Reserved15(uintptr_t nArg) = 0;  // 0
  virtual int Reserved16(uintptr_t nArg) = 0;  // 0

 protected:
  // Not destroyed through the interface.
  ~ICfAccessController() = default;
};

#endif
