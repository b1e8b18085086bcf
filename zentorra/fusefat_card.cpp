#include "fusefat_card.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// A field of /proc/self/mountinfo as the path it stands for: the kernel writes space, tab, newline
// and backslash as three octal digits after a backslash.
QByteArray unescaped(const QByteArray& field)
{
  QByteArray path;
  for (int i = 0; i < field.size(); ++i) {
    if (field.at(i) == '\\' && i + 3 < field.size()) {
      path += char(field.mid(i + 1, 3).toInt(nullptr, 8));
      i += 3;
    } else {
      path += field.at(i);
    }
  }
  return path;
}

// The contents of the file `name` in /proc/`pid` (`pid` a folder name there); empty when it can't be read.
QByteArray process_file(const QByteArray& pid, const char* name)
{
  QFile file(QStringLiteral("/proc/%1/%2").arg(QString::fromLatin1(pid), QLatin1String(name)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when process `pid` runs fusefat, as the kernel names it: its command line lies in its memory,
// which a process held up in a file system may keep locked, so only fusefat's is read.
bool runs_fusefat(const QByteArray& pid)
{
  return process_file(pid, "comm") == "fusefat\n";
}

// The image and the mount point a fusefat command line names (`fusefat [options] image mountpoint
// [options]`, where "-o" takes the next argument; `args` starts with the program); none when it names
// other than two. fusefat cuts its own options short in place ("rw+" becomes "rw" and an empty
// argument).
std::optional<std::pair<QByteArray, QByteArray>> fusefat_paths(const QList<QByteArray>& args)
{
  QList<QByteArray> paths;
  bool options = true;
  for (int i = 1; i < args.size(); ++i) {
    const QByteArray& arg = args.at(i);
    if (options && arg == "--")
      options = false;
    else if (options && arg == "-o")
      ++i;
    else if (!arg.isEmpty() && !(options && arg.startsWith('-')))
      paths << arg;
  }
  return paths.size() == 2 ? std::make_optional(std::make_pair(paths.at(0), paths.at(1))) : std::nullopt;
}

// `path` from the command line of process `pid` as an absolute path, a relative one taken from the
// process's working folder; empty when that can't be read (another user's process). A daemon's
// working folder is "/", which a relative path then misses: that process is not found.
QByteArray absolute_for(const QByteArray& pid, const QByteArray& path)
{
  QByteArray absolute = path;
  if (!path.startsWith('/')) {
    char folder[PATH_MAX];
    const ssize_t size = readlink(QByteArray("/proc/" + pid + "/cwd").constData(), folder, sizeof folder);
    if (size <= 0 || size >= ssize_t(sizeof folder))
      return {};
    absolute = QByteArray(folder, int(size)) + '/' + path;
  }
  return QFile::encodeName(QDir::cleanPath(QFile::decodeName(absolute)));
}

// The layout a FAT boot sector gives, when it counts `clusters` clusters; none otherwise.
std::optional<fat_layout> layout_in(const uchar* sector, quint64 clusters)
{
  const auto word = [sector](int at) { return quint32(qFromLittleEndian<quint16>(sector + at)); };
  const auto dword = [sector](int at) { return qFromLittleEndian<quint32>(sector + at); };
  const quint32 sector_bytes = word(11);
  const quint32 per_cluster = sector[13];
  if (sector[510] != 0x55 || sector[511] != 0xaa || sector_bytes < 512 || sector_bytes > 4096 ||
      (sector_bytes & (sector_bytes - 1)) != 0 || per_cluster == 0 || (per_cluster & (per_cluster - 1)) != 0)
    return std::nullopt;
  const quint64 total = word(19) != 0 ? word(19) : dword(32);
  const quint64 fat_sectors = word(22) != 0 ? word(22) : dword(36);
  const quint32 root_entries = word(17);
  const quint64 root_sectors = (root_entries * 32 + sector_bytes - 1) / sector_bytes;
  const quint64 before_data = word(14) + sector[16] * fat_sectors + root_sectors;
  if (total <= before_data || (total - before_data) / per_cluster != clusters)
    return std::nullopt;
  return fat_layout{int(sector_bytes * per_cluster), word(22) != 0 ? int(root_entries) : 0};
}

// The layout of the FAT card at `image` (a file or a device), when it counts `clusters` clusters. Opened
// without waiting, so that a name that is no card (a pipe) holds up no rename.
std::optional<fat_layout> layout_of(const QByteArray& image, quint64 clusters)
{
  const int fd = image.isEmpty() ? -1 : open(image.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  uchar sector[512];
  const bool read_whole = pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector);
  close(fd);
  return read_whole ? layout_in(sector, clusters) : std::nullopt;
}

// The layout of the card process `pid` serves at `point`, when it is a fusefat doing so.
std::optional<fat_layout> layout_served(const QByteArray& pid, const QByteArray& point, quint64 clusters)
{
  if (!runs_fusefat(pid))
    return std::nullopt;
  const auto paths = fusefat_paths(process_file(pid, "cmdline").split('\0'));
  if (!paths || absolute_for(pid, paths->second) != point)
    return std::nullopt;
  return layout_of(absolute_for(pid, paths->first), clusters);
}

bool is_process_id(const char* name)
{
  return *name != '\0' && std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; });
}
}

std::optional<mount_entry> mount_of(dev_t device)
{
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray id = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
  for (const QByteArray& line : mounts.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    const int separator = fields.indexOf("-");
    if (fields.size() > 4 && fields.at(2) == id && separator > 4 && separator + 1 < fields.size())
      return mount_entry{fields.at(separator + 1), unescaped(fields.at(4))};
  }
  return std::nullopt;
}

std::optional<fat_layout> fusefat_card_layout(const QByteArray& point, quint64 clusters)
{
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (!processes)
    return std::nullopt;
  while (const dirent* entry = readdir(processes.get())) {
    if (!is_process_id(entry->d_name))
      continue;
    if (const auto layout = layout_served(QByteArray(entry->d_name), point, clusters))
      return layout;
  }
  return std::nullopt;
}
