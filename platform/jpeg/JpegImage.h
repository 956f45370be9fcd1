#pragma once

#include <QByteArray>
#include <QImage>

namespace jpeg {

// Decodes JPEG data with libjpeg into an RGB image. Throws rtl::Exception with libjpeg's own
// message when the data is not a JPEG it can read.
QImage Decode(const QByteArray& data);

}  // namespace jpeg
