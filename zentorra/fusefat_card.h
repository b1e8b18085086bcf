#pragma once
#include <QByteArray>

#include <optional>
#include <sys/types.h>

// What the program can learn of a FAT card mounted through fusefat, whose mount tells little:
// the mount table names its source "fusefat", and its statvfs gives a block size of 1024 whatever
// the card's clusters.

// A file system as /proc/self/mountinfo lists it.
struct mount_entry
{
  QByteArray type;  // "fuse.fusefat" for fusefat
  QByteArray point; // where it is mounted, as an absolute path
};

// The mount of the device `device` (a stat's st_dev); none when the mount table does not list it.
std::optional<mount_entry> mount_of(dev_t device);

// How a FAT card lays out its folders, as its boot sector says.
struct fat_layout
{
  int cluster_bytes = 0;
  int root_entries = 0; // FAT12 and FAT16: the fixed number of entries of the root folder; FAT32: 0
};

// The layout of the card a fusefat process serves at `point`, read from the boot sector of the
// image or device on that process's command line. `clusters` is the count of the card's clusters
// as the mount gives it (fusefat gives it as the count of inodes): a boot sector that counts
// others is not this card's. None where that can't be told: no such process, a path this user may
// not read, or no FAT boot sector there. Reads only /proc and that image, never another mount.
std::optional<fat_layout> fusefat_card_layout(const QByteArray& point, quint64 clusters);
