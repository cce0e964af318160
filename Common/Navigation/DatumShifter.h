// CDatumShifter: conversion of positions between WGS 84 and the local datums
// of DatumTable by the standard Molodensky transformation, with a small ring
// of recent results. Positions are in 1e-7 degree, heights in centimetres.
// Any thread may convert: the ring of results is guarded by the shifter's
// own lock, taken only around the ring.
#ifndef WIQ_DATUM_SHIFTER_H
#define WIQ_DATUM_SHIFTER_H

#include <cstdint>
#include <mutex>

#include "IDBCallback.h"

class CDatumShifter : public IDBCallback {
 public:
  CDatumShifter();
  ~CDatumShifter() override = default;

  // The shift from the datum to WGS 84 at the given position. Datum 0, a
  // datum outside 1..233, a degenerate position and a shift at or beyond
  // 600" in latitude or 1200" in longitude give a zero shift and store
  // nothing. A non-zero bUseFixedSlot stores the result in the fixed slot
  // instead of the ring. Always returns true.
  bool MolodenskyShift(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude, int32_t nLongitude,
                       int32_t nHeight, int32_t* pdLatitude, int32_t* pdLongitude,
                       int32_t* pdHeight);
  // A position given on the datum, expressed on WGS 84 (input + shift).
  void LocalToWGS84(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude, int32_t nLongitude,
                    int32_t nHeight, int32_t* pLatitude, int32_t* pLongitude, int32_t* pHeight);
  // A position given on WGS 84, expressed on the datum (input - shift), with
  // the latitude folded back over a pole and the longitude kept within a circle.
  void WGS84ToLocal(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude, int32_t nLongitude,
                    int32_t nHeight, int32_t* pLatitude, int32_t* pLongitude, int32_t* pHeight);
  // A stored shift for the datum within one arc-minute and 5 m of the position.
  bool FindCachedShift(int16_t nDatum, int32_t nLatitude, int32_t nLongitude, int32_t nHeight,
                       int32_t* pdLatitude, int32_t* pdLongitude, int32_t* pdHeight) const;

  // Table queries. A datum number outside 0..233 gives 0, "" and '\0'.
  int16_t GetDatumCount() const;
  uint8_t IsDatumUsable(int16_t nDatum) const;
  const char* GetDatumName(int16_t nDatum) const;
  const char* GetDatumCode(int16_t nDatum) const;
  char GetDatumSubCode(int16_t nDatum) const;
  // key: three code letters and a sub-code letter (a shorter text counts as
  // NUL-padded). The row with both; else the last '*' row of the code, else
  // its first 'M' row; else -1.
  int16_t FindDatumByCode(const char* pKey) const;

  static constexpr int RING_SLOTS = 16;
  static constexpr int FIXED_SLOT = 16;

  struct SHIFT_SLOT_T {
    uint8_t valid;
    int16_t datum;
    int32_t latitude;
    int32_t longitude;
    int32_t height;
    int32_t dLatitude;
    int32_t dLongitude;
    int32_t dHeight;
  };
  // For inspection: a copy of slot 0..16.
  SHIFT_SLOT_T GetSlot(int nSlot) const;

 private:
  mutable std::mutex m_RingMutex;  // guards m_RingPosition and m_Slots
  uint8_t m_RingPosition;
  SHIFT_SLOT_T m_Slots[RING_SLOTS + 1];
};

// The single shifter, built on first call and destroyed at program exit.
CDatumShifter* GetDatumShifter();

#endif
