#pragma once
#include <QtGlobal>

#include <functional>

class QIODevice;
class QString;

// Files replaced only whole. The bytes go into a temporary file in the target's folder, which
// takes the target's place only when the whole write succeeded and every byte is on the disk.
// A refused or failed write (a full disk or a file-size limit included), or a folder that
// can't be written, leaves the target byte-identical and no temporary file behind. A new file
// gets the usual permissions, a replaced one keeps its own; a symbolic link keeps pointing
// where it did, and the file it names is replaced. Writers that don't report a failed flush or
// close (FreeImage's file writer, QImage::save) encode into memory and come here with bytes.
namespace orv
{
// `fill` writes the whole file into the device and says whether every write took all its bytes.
bool write_whole_file(const QString& path, const std::function<bool(QIODevice&)>& fill);
// `size` bytes at `data` as the whole file.
bool write_whole_file(const QString& path, const char* data, qint64 size);

// For a program that rewrites a file at a path (ExifTool): the bytes go into a private file in
// the target's folder that ends in the target's suffix, `rewrite` gets its path and says
// whether the file it left there is whole, and that file then replaces the target. An empty
// file counts as a failed write. Files the program leaves beside the private one, named after
// it (its own temporary files, when it is ended mid-write), go with it.
bool write_whole_file_at(const QString& path, const char* data, qint64 size,
                         const std::function<bool(const QString&)>& rewrite);
}
