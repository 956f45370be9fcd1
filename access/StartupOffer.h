#pragma once

#include <QString>

namespace accessdb {

// When the database file is an Access file, asks the user whether to convert it, and does so:
// the original keeps its bytes under a new name, the converted file takes its place. Says what
// was done, or why nothing was. Returns at once for any other file.
void OfferToConvertAccessDatabase(const QString& fileName);

}  // namespace accessdb
