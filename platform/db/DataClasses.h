#pragma once

namespace db {

// Makes the database component classes known to window descriptions.
void RegisterDataClasses();

}  // namespace db
