#pragma once
#include <QStringList>

namespace orv::freeimage_file_extensions
{
// The camera RAW file patterns ("*.3fr", "*.arw", ...), lower case; built once, any thread.
const QStringList& filter_raw();
}
