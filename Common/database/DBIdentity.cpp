// Identities of the data base's new items come from the PC's generator, so
// that records written on one run never collide with those of another.
#include "IWiqGUIDGenerator.h"
#include "WiqGUID.h"

void NewDataBaseGUID(WiqGUID& guid) { GetWiqGUIDGenerator()->NewGUID(guid); }
