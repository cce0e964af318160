// IWiqGUIDGenerator: where portable code gets new identities. The platform
// layer defines the single generator behind GetWiqGUIDGenerator (on the
// desktop a counter kept in the user's settings); portable code sees only
// this interface. NewGUID never fails and never hands out an identity twice
// within the process; any task may call it.
//
// Sync makes the identities handed out so far durable: once it has returned
// S_WIQ_OK, no later run hands any of them out again, whatever happens to
// the process or the machine. Whoever saves a file that may hold new
// identities calls it before reporting the file saved.
#ifndef WIQ_IWIQGUID_GENERATOR_H
#define WIQ_IWIQGUID_GENERATOR_H

#include "WiqGUID.h"
#include "WiqResult.h"

class IWiqGUIDGenerator {
 public:
  virtual ~IWiqGUIDGenerator() = default;
  virtual void NewGUID(WiqGUID& out) = 0;
  virtual WIQRESULT Sync() = 0;
};

// The process's single generator, built on first use by the platform layer.
IWiqGUIDGenerator* GetWiqGUIDGenerator();

#endif
