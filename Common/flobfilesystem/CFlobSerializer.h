// CFlobSerializer: an ISerialize that gathers one record in a buffer and
// stores it with one IFlobStorageSystem::WriteFlob at End. The class that
// derives from it attaches the store (m_pFlobStorageSystem) and reads records
// into m_InSerializationData for its items' readers.
//
// Begin takes the serializer's recursive mutex and the End that closes the
// record releases it, every hold this task took since the record began
// included, whatever End returns; so tasks sharing a serializer write one
// record at a time. Every Begin must be followed by End on the same task,
// whatever Begin returned.
// - A Begin while this task's record is open discards that record (it is never
//   stored) and starts the new one; one End then closes the new record and
//   releases the lock, and a second End finds no record and fails (E_WIQ_FAIL).
// Refusals, each leaving the store untouched and closing the record:
// - Write past the buffer's capacity fails, and End then refuses the record
//   (E_WIQ_FLOB_BUFFER_TOO_SMALL);
// - End with another identity than Begin's fails (E_WIQ_INVALIDARG);
// - End without a store fails (E_WIQ_FAIL); End without an open record fails.
// Read takes bytes from the record read last and fails, copying nothing, when
// the record holds fewer bytes than asked for.
#ifndef WIQ_CFLOB_SERIALIZER_H
#define WIQ_CFLOB_SERIALIZER_H

#include <cstdint>

#include "CSerializationData.h"
#include "IFlobStorageSystem.h"
#include "ISerialize.h"
#include "OSS.h"

class CFlobSerializer : public ISerialize {
 public:
  explicit CFlobSerializer(uint32_t nBufferSize);
  ~CFlobSerializer() override;
  CFlobSerializer(const CFlobSerializer&) = delete;
  CFlobSerializer& operator=(const CFlobSerializer&) = delete;

  WIQRESULT Begin(const WiqGUID& guid, uint32_t nType) override;
  WIQRESULT Write(const void* pData, uint16_t nLength) override;
  WIQRESULT End(const WiqGUID& guid) override;
  WIQRESULT Read(void* pData, uint16_t nLength) override;

 protected:
  IFlobStorageSystem* m_pFlobStorageSystem = nullptr;
  CSerializationData m_InSerializationData;
  CSerializationData m_OutSerializationData;
  OSS_MUTEX_T m_Mutex;

 private:
  // Guarded by m_Mutex.
  bool m_bRecordOpen = false;       // a record is begun and not yet ended
  uint32_t m_nHolds = 0;            // times the writing task holds m_Mutex
  WIQRESULT m_nFailure = S_WIQ_OK;  // why the open record will be refused
};

#endif
