#pragma once
#include <functional>

class QIODevice;
class QString;

// Files replaced only whole. The bytes go into a temporary file in the target's folder, which
// takes the target's place only when the whole write succeeded. A refused or failed write, or
// a folder that can't be written, leaves the target byte-identical and no temporary file
// behind. A new file gets the usual permissions, a replaced one keeps its own; a symbolic link
// keeps pointing where it did, and the file it names is replaced.
namespace orv
{
// `fill` writes the whole file into the device and says whether it managed to.
bool write_whole_file(const QString& path, const std::function<bool(QIODevice&)>& fill);

// For writers that open a path themselves (FreeImage, Qt's image writers, ExifTool): `fill`
// gets the path of a private file in the target's folder that ends in the target's suffix,
// and says whether it wrote the whole file there. An empty file counts as a failed write.
bool write_whole_file_at(const QString& path, const std::function<bool(const QString&)>& fill);
}
