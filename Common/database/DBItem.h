// CDBItem: one typed data-base value. A 32-bit data-base index says what the
// value is, a 16-bit data-type id (DATA_BASE_TYPE_IDS) fixes its layout and
// unit, and the value is a block of fewer than 0x1000 bytes. The item also
// carries the identity of its record and the source that delivered it.
//
// Copies (construction and assignment) carry index, type, value, valid flag
// and source, never the identity: a copy-constructed item has a zero
// identity, an assigned item keeps its own. Two items are equal when their
// value bytes are equal, whatever their index, type, source or identity.
//
// Not safe for concurrent use; items cross interfaces as copies.
#ifndef WIQ_DB_ITEM_H
#define WIQ_DB_ITEM_H

#include <cstdint>
#include <cstring>
#include <memory>

#include "DBResult.h"
#include "DBTransportData.h"
#include "DataBaseTypeIds.h"
#include "InstrumentDataItems.h"
#include "WiqAssert.h"
#include "WiqGUID.h"

class ISerialize;

class CDBItem {
 public:
  // Values are shorter than this.
  static constexpr uint32_t MAX_DATA_LENGTH = 0x1000;
  // Size of the stored head: index, type, value length, format length.
  static constexpr uint16_t HEAD_SIZE = 12;

  CDBItem();
  CDBItem(const CDBItem& other);
  CDBItem& operator=(const CDBItem& other);
  virtual ~CDBItem();

  bool operator==(const CDBItem& other) const;
  bool operator!=(const CDBItem& other) const { return !(*this == other); }

  uint32_t GetDBIndex() const { return m_DBIndex; }
  void SetDBIndex(uint32_t nIndex) { m_DBIndex = nIndex; }
  uint16_t GetDataType() const { return m_DataType; }
  uint32_t GetDataLength() const { return m_DataLength; }
  uint8_t IsValid() const { return m_bValid; }
  void Invalidate() { m_bValid = 0; }

  // Copies the value into pBuffer, whose capacity *pLength gives on entry;
  // on success *pLength is the value's length. In this order:
  // E_WIQ_DB_NO_DATA without value bytes, E_WIQ_DB_INVALID_VALUE when not
  // valid, E_WIQ_DB_BUFFER_TOO_SMALL (nothing copied, *pLength unchanged).
  WIQRESULT GetData(void* pBuffer, uint32_t* pLength) const;
  // *ppData = the item's own block, after the first two tests of GetData.
  WIQRESULT GetDataPtr(const void** ppData) const;
  // Validates the value (Validate) and on success takes a copy of it and
  // becomes valid: S_WIQ_OK. A refused value leaves the old bytes in place
  // and the item not valid, and the refusal is returned:
  // E_WIQ_DB_INVALID_VALUE for a value of MAX_DATA_LENGTH bytes or more (or a
  // null pointer with a length), Validate's failure, or
  // E_WIQ_DB_OUT_OF_MEMORY.
  WIQRESULT SetData(const void* pData, uint32_t nLength);
  // S_WIQ_OK for a plain item; typed items check length and range.
  virtual WIQRESULT Validate(const void* pData, uint32_t nLength);

  const CDBTransportData& GetTransportData() const { return m_TransportData; }
  CDBTransportData& GetTransportData() { return m_TransportData; }
  WIQRESULT SetTransportData(const CDBTransportData& source);

  WiqGUID GetGUID() const { return m_GUID; }
  void SetGUID(const WiqGUID& guid) { m_GUID = guid; }

  // Hooks for a packed layout that nothing uses.
  void SetFormat(uint32_t nSize, const char* pFormat);
  const char* GetFormat() const;

  // Writes the item as a record of type 4 under its identity; returns
  // Begin's failure, else the first failing write's result, else that of the
  // record's end. End follows every Begin, so a refused record never leaves
  // the serializer held.
  WIQRESULT Serialize(ISerialize* pSerialize) const;
  // Reads the item from the record read last (the caller set the identity).
  // The record is untrusted: a value length of MAX_DATA_LENGTH or more, a
  // non-zero item format length, or a record shorter than its fields say is
  // refused with E_WIQ_DB_INVALID_VALUE or the read's failure, and the item
  // is unchanged. On success the item is valid without validation.
  WIQRESULT Deserialize(ISerialize* pSerialize);

  // The 8 bytes of a POSITION (type 60) or MM_POSITION (type 115) item.
  // Results as GetDataPtr; E_WIQ_DB_TYPE_MISMATCH for another type or a
  // value that is not 8 bytes long (nothing copied).
  WIQRESULT GetPosition(INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pOut) const;
  WIQRESULT GetMMPosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut) const;

 protected:
  explicit CDBItem(uint16_t nDataType);

  uint32_t m_DBIndex = 0;
  uint16_t m_DataType = 0;
  uint32_t m_DataLength = 0;
  WiqGUID m_GUID;
  CDBTransportData m_TransportData;
  std::unique_ptr<uint8_t[]> m_DataPtr;
  uint8_t m_bValid = 0;
};

// TDBItem: an item fixed to one value type T and one data-type id. A value
// must be exactly sizeof(T) bytes; ValidateValue adds a range check.
template <class T, uint16_t ID, const char* FORMAT>
class TDBItem : public CDBItem {
 public:
  typedef T VALUE_T;
  static constexpr uint16_t DATA_TYPE = ID;

  TDBItem() : CDBItem(ID) { SetFormat(sizeof(T), FORMAT); }

  // The value; results as CDBItem::GetData. An item whose type was changed
  // by assigning an item of another type is reported by assertion.
  WIQRESULT GetValue(T* pOut) const {
    WIQ_ASSERT(CDBItem::m_DataType == ID);
    uint32_t nLength = sizeof(T);
    return GetData(pOut, &nLength);
  }
  // Validates and stores one value.
  WIQRESULT SetValue(const T& value) { return SetData(&value, sizeof(T)); }

  WIQRESULT Validate(const void* pData, uint32_t nLength) override {
    if (nLength != sizeof(T) || pData == nullptr) return E_WIQ_DB_INVALID_VALUE;
    T value;
    std::memcpy(&value, pData, sizeof(T));
    return ValidateValue(&value);
  }
  virtual WIQRESULT ValidateValue(const T* pValue) {
    (void)pValue;
    return S_WIQ_OK;
  }
};

namespace INSTRUMENT_DATA_ITEMS {

// The vessel's position: latitude within +-90 degrees, longitude within
// +-180 degrees (limits included), and not exactly (0, 0).
class POSITION_T
    : public TDBItem<PACKED_POSITION_STRUCT_T, DATA_BASE_TYPE_IDS::POSITION, POSITION_STRING> {
 public:
  WIQRESULT ValidateValue(const PACKED_POSITION_STRUCT_T* pValue) override;
};

// The typed items the system reads and writes.
typedef TDBItem<uint16_t, DATA_BASE_TYPE_IDS::DATE, SHORT_STRING> DATE_T;
typedef TDBItem<uint32_t, DATA_BASE_TYPE_IDS::TIME, LONG_STRING> TIME_T;
typedef TDBItem<MM_POSITION_STRUCT_T, DATA_BASE_TYPE_IDS::MM_POSITION, POSITION_STRING>
    MM_POSITION_T;
typedef TDBItem<uint8_t, DATA_BASE_TYPE_IDS::LORAN_CHAIN, BYTE_STRING> LORAN_CHAIN_T;
typedef TDBItem<uint8_t, DATA_BASE_TYPE_IDS::LORAN_SLAVE1, BYTE_STRING> LORAN_SLAVE1_T;
typedef TDBItem<uint8_t, DATA_BASE_TYPE_IDS::LORAN_SLAVE2, BYTE_STRING> LORAN_SLAVE2_T;
typedef TDBItem<int32_t, DATA_BASE_TYPE_IDS::LORAN_TD_OFFSET1, BYTE_STRING> LORAN_TD_OFFSET1_T;
typedef TDBItem<int32_t, DATA_BASE_TYPE_IDS::LORAN_TD_OFFSET2, BYTE_STRING> LORAN_TD_OFFSET2_T;
typedef TDBItem<int16_t, DATA_BASE_TYPE_IDS::DATUM, BYTE_STRING> DATUM_T;
typedef TDBItem<int16_t, DATA_BASE_TYPE_IDS::MAGNETIC_VARIATION, SIGNED_SHORT_STRING>
    MAGNETIC_VARIATION_T;
typedef TDBItem<uint8_t, DATA_BASE_TYPE_IDS::BEARING_MODE, BYTE_STRING> BEARING_MODE_T;

}  // namespace INSTRUMENT_DATA_ITEMS

#endif
