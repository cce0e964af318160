// IWiqGUIDGenerator: where portable code gets new identities. The platform
// layer defines the single generator behind GetWiqGUIDGenerator (on the
// desktop a counter kept in the user's settings); portable code sees only
// this interface. NewGUID never fails and never hands out an identity twice
// within the process; any task may call it.
#ifndef WIQ_IWIQGUID_GENERATOR_H
#define WIQ_IWIQGUID_GENERATOR_H

#include "WiqGUID.h"

class IWiqGUIDGenerator {
 public:
  virtual ~IWiqGUIDGenerator() = default;
  virtual void NewGUID(WiqGUID& out) = 0;
};

// The process's single generator, built on first use by the platform layer.
IWiqGUIDGenerator* GetWiqGUIDGenerator();

#endif
