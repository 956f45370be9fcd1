/*
 * Passes each of the four data-aware control types to ui::RegisterClass in turn, one call per
 * type, with nothing else to set up.
 */
#include "DataControls.h"

#include "DBEdit.h"
#include "DBGrid.h"
#include "DBLookupComboBox.h"
#include "DBNavigator.h"
#include "ui/ClassRegistry.h"

namespace dbui {

void RegisterDataControls()
{
    ui::RegisterClass<TDBEdit>();
    ui::RegisterClass<TDBGrid>();
    ui::RegisterClass<TDBLookupComboBox>();
    ui::RegisterClass<TDBNavigator>();
}

}  // namespace dbui
