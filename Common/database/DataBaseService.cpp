#include "DataBaseService.h"

#include "DataBase.h"
#include "IServiceManager.h"

namespace {
ISource* ProvideDataBase() { return GetDataBase(); }
}  // namespace

WIQRESULT RegisterDataBaseService() {
  return SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, ProvideDataBase);
}
