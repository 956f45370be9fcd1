#pragma once

namespace ui {

// Makes the component classes of this folder known to window descriptions.
void RegisterStandardClasses();

}  // namespace ui
