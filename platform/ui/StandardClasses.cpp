/*
 * Registers the ten component classes listed below, so that a window description can name each of
 * them as a component's class.
 */
#include "StandardClasses.h"

#include "ClassRegistry.h"
#include "Controls.h"
#include "DateTimePicker.h"
#include "Image.h"
#include "ProgressBar.h"
#include "Menus.h"
#include "Timer.h"

namespace ui {

void RegisterStandardClasses()
{
    RegisterClass<TLabel>();
    RegisterClass<TEdit>();
    RegisterClass<TCheckBox>();
    RegisterClass<TSpeedButton>();
    RegisterClass<TMainMenu>();
    RegisterClass<TMenuItem>();
    RegisterClass<TTimer>();
    RegisterClass<TImage>();
    RegisterClass<TProgressBar>();
    RegisterClass<TDateTimePicker>();
}

}  // namespace ui
