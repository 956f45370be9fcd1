#pragma once

namespace dbui {

// Makes the data-aware control classes known to window descriptions.
void RegisterDataControls();

}  // namespace dbui
