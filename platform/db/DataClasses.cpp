/*
 * Makes the connection, table and data source component classes known to ui's class registry.
 */
#include "DataClasses.h"

#include "ADO.h"
#include "ui/ClassRegistry.h"

namespace db {

void RegisterDataClasses()
{
    ui::RegisterClass<TADOConnection>();
    ui::RegisterClass<TADOTable>();
    ui::RegisterClass<TDataSource>();
}

}  // namespace db
