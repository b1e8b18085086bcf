#include "rename_plan.h"

#include "fusefat_card.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The reasons the user is told in words of the program's own; other errors keep the system's text.
const char* reason_text(const rename_failure& failure)
{
  switch (failure.why) {
  case rename_failure::cause::source_busy:
    return QT_TRANSLATE_NOOP("rename_failure", "the file stayed in use by the thumbnail maker");
  case rename_failure::cause::empty_name:
    return QT_TRANSLATE_NOOP("rename_failure", "the new name is empty");
  case rename_failure::cause::shared_name:
    return QT_TRANSLATE_NOOP("rename_failure", "another file would get the same name");
  case rename_failure::cause::cycle_undone:
    return QT_TRANSLATE_NOOP("rename_failure", "it swaps names with a file that could not be renamed");
  case rename_failure::cause::no_folder:
    return QT_TRANSLATE_NOOP("rename_failure", "the folder of the new name does not exist");
  case rename_failure::cause::not_listed_once:
    return QT_TRANSLATE_NOOP("rename_failure",
                             "after the renames its folder does not list it exactly once; the file system may have lost it");
  case rename_failure::cause::unlisted_moved_back:
    return QT_TRANSLATE_NOOP("rename_failure",
                             "after the rename its folder no longer listed it, so it was given its old name back");
  case rename_failure::cause::folder_garbled:
    return QT_TRANSLATE_NOOP("rename_failure",
                             "an earlier rename in its folder garbled the folder's listing, so it was not renamed");
  case rename_failure::cause::unfound:
    return QT_TRANSLATE_NOOP("rename_failure", "after a rename in its folder it can't be found any more; the file "
                                               "system may have lost it");
  case rename_failure::cause::folder_lost_a_file:
    return QT_TRANSLATE_NOOP("rename_failure", "after an earlier rename in its folder another of the files being "
                                               "renamed can't be found any more, so it was not renamed");
  case rename_failure::cause::too_long_for_card:
    return QT_TRANSLATE_NOOP("rename_failure", "the new name is too long for this card's folders through fusefat, "
                                               "which takes %1 characters at most there; choose a shorter name");
  case rename_failure::cause::maybe_too_long_for_card:
    return QT_TRANSLATE_NOOP("rename_failure",
                             "the new name may be too long for this card's folders through fusefat: the card's cluster "
                             "size can't be read, and on the smallest clusters fusefat takes %1 characters at most; "
                             "choose a shorter name");
  case rename_failure::cause::system:
    break;
  }
  switch (failure.error) {
  case EEXIST:
    return QT_TRANSLATE_NOOP("rename_failure", "a file with the new name already exists");
  case EACCES:
  case EPERM:
    return QT_TRANSLATE_NOOP("rename_failure", "permission denied");
  case ENAMETOOLONG:
    return QT_TRANSLATE_NOOP("rename_failure", "the new name is too long");
  case ENOENT:
    return QT_TRANSLATE_NOOP("rename_failure", "the file is gone");
  case EROFS:
    return QT_TRANSLATE_NOOP("rename_failure", "the folder is read-only");
  case ENOSPC:
    return QT_TRANSLATE_NOOP("rename_failure", "the disk is full");
  case EUCLEAN:
    return QT_TRANSLATE_NOOP("rename_failure",
                             "its folder lists garbled names, after which a longer name could be lost; check the disk first");
  default:
    return nullptr;
  }
}

// A batch's moves form chains and cycles: every path is the source of at most one move
// and, the new names being distinct, the target of at most one.
std::vector<QString> chain_ending_at(const QString& last, const std::map<QString, QString>& by_target)
{
  std::vector<QString> chain{last};
  for (auto it = by_target.find(last); it != by_target.end(); it = by_target.find(it->second))
    chain.push_back(it->second);
  return chain; // chain[i+1] moves to chain[i]
}

std::vector<rename_step> chain_steps(const std::vector<QString>& chain)
{
  std::vector<rename_step> steps;
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    steps.push_back({chain[i + 1], chain[i]});
  return steps;
}

rename_group cycle_group(const QString& first, const std::map<QString, QString>& renames,
                         const std::map<QString, QString>& by_target,
                         const std::function<QString(const QString&)>& temp_name, QSet<QString>& seen)
{
  // first -> temp, then everything that moves into the freed names, last temp -> first's target.
  const QString temp = temp_name(first);
  rename_group group{{{first, temp}}, true};
  QString free_name = first;
  for (QString source = by_target.at(first); source != first; source = by_target.at(source)) {
    group.steps.push_back({source, free_name});
    seen.insert(source);
    free_name = source;
  }
  group.steps.push_back({temp, renames.at(first)});
  seen.insert(first);
  return group;
}

bool is_cycle(const QString& start, const std::map<QString, QString>& renames)
{
  QString at = start;
  for (size_t n = 0; n <= renames.size(); ++n) {
    const auto it = renames.find(at);
    if (it == renames.end())
      return false;
    at = it->second;
    if (at == start)
      return true;
  }
  return false;
}
}

std::vector<rename_group> plan_renames(const std::map<QString, QString>& renames,
                                       const std::function<QString(const QString&)>& temp_name)
{
  std::map<QString, QString> moves;
  for (const auto& [from, to] : renames)
    if (from != to)
      moves.emplace(from, to);
  std::map<QString, QString> by_target;
  for (const auto& [from, to] : moves)
    by_target.emplace(to, from);

  std::vector<rename_group> groups;
  QSet<QString> seen;
  // Chains end at a target that is not a source; they run from that end backwards.
  for (const auto& [from, to] : moves) {
    if (moves.count(to) == 0) {
      const auto chain = chain_ending_at(to, by_target);
      for (const auto& path : chain)
        seen.insert(path);
      groups.push_back({chain_steps(chain), false});
    }
  }
  for (const auto& [from, to] : moves) {
    if (!seen.contains(from) && is_cycle(from, moves))
      groups.push_back(cycle_group(from, moves, by_target, temp_name, seen));
  }
  return groups;
}

QString temporary_name_beside(const QString& path)
{
  const QFileInfo info(path);
  for (;;) {
    const QString candidate = info.absolutePath() + "/.zentorra-move-" +
                              QString::number(QRandomGenerator::global()->generate64(), 36);
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
      return candidate;
  }
}

namespace
{
// Where renameat2 has no no-replace form: a hard link under the new name, which refuses a taken
// name, then the old name's removal. Returns 0 when moved, else the errno; ENOTSUP when the file
// system makes no hard links.
int move_by_link(const char* source, const char* target)
{
  if (link(source, target) != 0)
    return errno == EPERM || errno == ENOTSUP || errno == ENOSYS || errno == EMLINK ? ENOTSUP : errno;
  if (unlink(source) == 0)
    return 0;
  const int error = errno;
  unlink(target);
  return error;
}

// How often a folder lists each name, spelled as it lists it.
using folder_names = QHash<QByteArray, int>;

// The moves in place of this thread. A batch runs on one thread and compares the counts before and
// after a move to learn whether it took that road, and whether the folder's listing then showed
// garbling (see garbled): fusefat, when it links a cluster of old data to a folder that grows, lists
// that data as names, and names written after it drop out of the listing, and later ones out of
// reach. A batch forgets the folder when it starts.
struct in_place_record
{
  int moves = 0;    // tried, made or not
  int garbling = 0; // made, with the folder's listing showing garbling
  QSet<QString> unfound; // the batch's own paths a listing after a move no longer showed, found by no name
  QString folder;   // the folder the last move made went into,
  std::optional<folder_names> names; // as read after it; none: not read, or not readable
  const std::map<QString, QString>* batch = nullptr; // the batch under way, until its first move here
  QSet<QString> own; // then its files' paths, old, new and temporary, as path_of spells them
};
thread_local in_place_record in_place;

// How often the folder lists each name, spelled as it lists it; none when it cannot be read.
std::optional<folder_names> listing(const QString& folder)
{
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder).constData()), closedir);
  if (!dir)
    return std::nullopt;
  folder_names names;
  while (const dirent* entry = readdir(dir.get()))
    ++names[QByteArray(entry->d_name)];
  return names;
}

// How often `names` (a folder's listing) hold the name of `path`, spelled exactly so; -1 when the
// folder could not be read.
int times_in(const std::optional<folder_names>& names, const QString& path)
{
  return names ? names->value(QFile::encodeName(QFileInfo(path).fileName())) : -1;
}

// The folder of `path` as listed now: as the last move in place left it when that went there,
// else read.
std::optional<folder_names> current_listing(const QString& path)
{
  const QString folder = QFileInfo(path).path();
  return in_place.folder == folder && in_place.names ? in_place.names : listing(folder);
}

// How often the folder of `path`, as listed now, lists its name; -1 when it cannot be read.
int times_listed(const QString& path)
{
  return times_in(current_listing(path), path);
}

// True for a byte no FAT name holds: a control character or one of "*:<>?\|.
bool fat_forbids(unsigned char byte)
{
  return byte < 0x20 || std::strchr("\"*:<>?\\|", byte);
}

bool holds_forbidden_byte(const QByteArray& name)
{
  return std::any_of(name.begin(), name.end(), [](char c) { return fat_forbids(static_cast<unsigned char>(c)); });
}

// The path's own entry, a symbolic link itself rather than what it points to.
bool entry_status(const QString& path, struct stat& status)
{
  return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool entry_exists(const QString& path)
{
  struct stat status{};
  return entry_status(path, status);
}

// `name` in `folder`, spelled as the batch's own paths are kept (see in_place_record).
QString path_of(const QString& folder, const QString& name)
{
  return folder + '/' + name;
}

QString path_of(const QString& path)
{
  const QFileInfo info(path);
  return path_of(info.path(), info.fileName());
}

// The paths of a move in place are the batch's own, and so are all of the batch's once one is made.
void note_own(const QString& from, const QString& to)
{
  if (in_place.batch)
    for (const auto& [old_path, new_path] : *std::exchange(in_place.batch, nullptr))
      in_place.own << path_of(old_path) << path_of(new_path);
  in_place.own << path_of(from) << path_of(to); // a temporary name too
}

// The names `after` (a folder's listing) holds more often than `before` (its listing as a move should
// have left it), in lower case for a file system that folds case; none when one of them shows
// garbling: a name no FAT name holds, or one listed more than once.
std::optional<QSet<QString>> appeared_names(const folder_names& before, const folder_names& after)
{
  QSet<QString> appeared;
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    if (it.value() <= before.value(it.key()))
      continue;
    if (it.value() > 1 || holds_forbidden_byte(it.key()))
      return std::nullopt;
    appeared.insert(QFile::decodeName(it.key()).toLower());
  }
  return appeared;
}

// The paths of the batch's own files in `folder` that `after` lists less often than `before`, under no
// spelling that `appeared` (see appeared_names) holds.
QStringList dropped_own(const QString& folder, const folder_names& before, const folder_names& after,
                        const QSet<QString>& appeared)
{
  QStringList dropped;
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    const QString name = QFile::decodeName(it.key());
    const QString path = path_of(folder, name);
    if (after.value(it.key()) < it.value() && in_place.own.contains(path) && !appeared.contains(name.toLower()))
      dropped << path;
  }
  return dropped;
}

// Counts a move as garbling when `after`, the folder's listing, shows it against `before` (its listing
// as the move should have left it): a name appeared that no FAT name holds, a name is listed more than
// once, or one of the batch's own files is no longer listed although its name still finds it, under
// no other spelling listed now; one that no name finds either is noted as unfound. Each sign is read
// off one listing, or off files no other program moves: the names another program makes, removes or
// renames there meanwhile (a sync client, an editor saving through a temporary name) are its work,
// and a name it moved away and back between the reading and a look-up would look dropped. Where the
// folder drops names, the batch's own move shows it.
void note_listing(const QString& folder, const folder_names& before, const folder_names& after)
{
  const auto appeared = appeared_names(before, after);
  bool garbling = !appeared;
  for (const QString& path : appeared ? dropped_own(folder, before, after, *appeared) : QStringList{}) {
    if (entry_exists(path))
      garbling = true;
    else
      in_place.unfound.insert(path);
  }
  in_place.garbling += garbling ? 1 : 0;
}

// Reads the folder of `to` after a move in place from `from`, and notes what that folder, against
// `before` (its listing before the move) with the move's two names, shows (see note_listing).
void note_in_place(const QString& from, const QString& to, std::optional<folder_names> before)
{
  const QFileInfo source(from);
  const QFileInfo target(to);
  in_place.folder = target.path();
  in_place.names = listing(in_place.folder);
  if (!before || !in_place.names)
    return;
  const auto moved_out = before->find(QFile::encodeName(source.fileName()));
  if (source.path() == target.path() && moved_out != before->end() && --*moved_out == 0)
    before->erase(moved_out);
  ++(*before)[QFile::encodeName(target.fileName())];
  note_listing(in_place.folder, *before, *in_place.names);
}

// The mount of the folder whose status is `folder`, where fusefat serves it.
std::optional<mount_entry> fusefat_mount(const struct stat& folder)
{
  auto mount = mount_of(folder.st_dev);
  return mount && mount->type == "fuse.fusefat" ? mount : std::nullopt;
}

// The directory entries fusefat writes for a name of `length` characters: one for each 13 and one
// more. FAT counts a long name in UTF-16 characters; fusefat takes only ASCII, one byte each.
int entries_for(int length)
{
  return (length + 12) / 13 + 1;
}

// The most characters of a name whose entries (see entries_for) fit in `entries` entries.
int longest_name_in(int entries)
{
  return 13 * (entries - 1);
}

// True when `names` hold one that no FAT name holds: fusefat lists the old data it took into a
// folder that grew (see in_place_record) as such names.
bool lists_garbage(const folder_names& names)
{
  for (auto it = names.keyBegin(); it != names.keyEnd(); ++it)
    if (holds_forbidden_byte(*it))
      return true;
  return false;
}

// True when `folder` is the root of the file system it is on.
bool is_mount_root(const QByteArray& folder)
{
  struct stat here{};
  struct stat above{};
  return stat(folder.constData(), &here) == 0 && stat(QByteArray(folder + "/..").constData(), &above) == 0 &&
         here.st_dev != above.st_dev;
}

// True when `folder` is the root folder of a FAT12 or FAT16 file system (fusefat gives its count of
// clusters as the count of inodes) and may not have room for `name`. That folder has a fixed number
// of entries, 512 as mkfs.vfat and cameras make it. The holes that removed names left are not seen
// from here, so it must have room for the new name twice.
bool root_too_full(const QByteArray& folder, const QByteArray& name)
{
  if (!is_mount_root(folder))
    return false;
  const auto names = listing(QFile::decodeName(folder));
  if (!names)
    return false;
  int used = 0;
  for (auto it = names->cbegin(); it != names->cend(); ++it)
    if (it.key() != "." && it.key() != "..")
      used += entries_for(it.key().size()) * it.value();
  return used + 2 * entries_for(name.size()) > 512;
}

// fusefat removes the old name before it writes the new one, so a name it then refuses loses the
// file: one with a character FAT names never hold or a byte beyond ASCII (it reads the bytes as
// signed characters), or one for which the folder must grow while no cluster is free or cannot
// grow (the root folder of FAT12 and FAT16). Returns the errno it would answer (EPERM, or ENOSPC:
// it gives its free clusters as free inodes), else 0.
int fusefat_refusal(const QByteArray& folder, const QByteArray& name)
{
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7f || fat_forbids(byte))
      return EPERM;
  }
  struct statvfs space{};
  if (statvfs(folder.constData(), &space) != 0)
    return 0;
  return space.f_ffree == 0 || (space.f_files < 65525 && root_too_full(folder, name)) ? ENOSPC : 0;
}

// What the file system of `to` would answer a rename into it with, where it is known to lose the
// file on that answer; 0 when it is not known to refuse. The folder's own errno when it cannot be
// reached (ENOENT: it does not exist), as the rename would give. In a folder that lists garbage
// (`before`, its listing), fusefat writes a name for which the move frees no room of its size there
// (a longer one, or one from another folder) after that garbage, out of the listing and maybe out
// of reach: EUCLEAN, the folder needs cleaning.
int refusal_in_place(const QString& from, const QString& to, const std::optional<folder_names>& before)
{
  const QFileInfo info(to);
  const QByteArray folder = QFile::encodeName(info.path());
  struct stat status{};
  if (stat(folder.constData(), &status) != 0)
    return errno;
  if (!fusefat_mount(status))
    return 0;
  const QByteArray name = QFile::encodeName(info.fileName());
  if (const int refused = fusefat_refusal(folder, name))
    return refused;
  const QFileInfo source(from);
  const bool fits = source.path() == info.path() &&
                    entries_for(name.size()) <= entries_for(QFile::encodeName(source.fileName()).size());
  return !fits && before && lists_garbage(*before) ? EUCLEAN : 0;
}

// fusefat stamps a renamed file with the time of the rename; the file gets its own times back.
// A failure there leaves the rename made and is logged.
void keep_times(const char* target, const struct stat& status)
{
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (utimensat(AT_FDCWD, target, times, AT_SYMLINK_NOFOLLOW) != 0)
    qWarning("Renamed to '%s', but could not give it back its modification time: %s",
             QFile::decodeName(target).toUtf8().constData(), strerror(errno));
}

// Where neither exists, the file is renamed in place once the new name is found free, as
// QFile::rename does: creating a name in such a folder (a claim, a copy) is what those drivers
// garble (fusefat, where the card's free space was used before). The price is a window of
// microseconds in which another program creating the same name loses that file to ours. The folder
// is read after the move, and before it unless the last move in place went there (see
// in_place_record). Returns 0 when moved, else the errno (EEXIST: `to` exists, also as `from` itself
// under a name that differs in letter case only, where the file system folds case).
int move_in_place(const QString& from, const QString& to)
{
  ++in_place.moves;
  note_own(from, to);
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  struct stat status{};
  if (lstat(target.constData(), &status) == 0)
    return EEXIST;
  if (errno != ENOENT)
    return errno;
  const auto before = current_listing(to);
  if (const int refused = refusal_in_place(from, to, before))
    return refused;
  if (lstat(source.constData(), &status) != 0 || rename(source.constData(), target.constData()) != 0) {
    const int error = errno;
    in_place.names.reset(); // a refused rename may still have changed the folder
    return error;
  }
  keep_times(target.constData(), status);
  note_in_place(from, to, before);
  return 0;
}

// The no-replace move itself, the one place every move goes through. Returns 0 when moved, else
// the errno (EEXIST: `to` exists).
int move_no_replace(const QString& from, const QString& to)
{
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  const int error = move_by_link(source.constData(), target.constData());
  return error == ENOTSUP ? move_in_place(from, to) : error;
}

// True when the folder of `path` lists an entry spelled exactly as its name, or cannot be read.
bool listed(const QString& path)
{
  const QFileInfo info(path);
  const auto names = listing(info.path());
  return !names || names->contains(QFile::encodeName(info.fileName()));
}

bool same_attributes(const struct stat& a, const struct stat& b)
{
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
         a.st_blocks == b.st_blocks && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when `to` may be `from`'s own entry as a file system that folds case finds it: the same
// file, in the same folder, under a name that differs in letter case only. Some FUSE drivers
// (fusefat without use_ino) give each spelling an inode number of its own; there the folder lists
// no entry spelled as `to`, while `to` finds a file like `from` in every attribute. A hard link
// under such a name where case counts passes too; the move into `to` then finds it and refuses.
bool same_file_other_case(const QString& from, const QString& to)
{
  const QFileInfo source(from);
  const QFileInfo target(to);
  if (source.path() != target.path() || source.fileName() == target.fileName() ||
      source.fileName().compare(target.fileName(), Qt::CaseInsensitive) != 0)
    return false;
  struct stat a{};
  struct stat b{};
  if (!entry_status(from, a) || !entry_status(to, b))
    return false;
  return (a.st_dev == b.st_dev && a.st_ino == b.st_ino) || (same_attributes(a, b) && !listed(to));
}

// The longest file name, in bytes, that the folder of `path` takes; -1 when the system sets no
// limit or the folder cannot be asked (a missing folder is then reported by the move itself).
long name_max(const QString& path)
{
  return pathconf(QFile::encodeName(QFileInfo(path).path()).constData(), _PC_NAME_MAX);
}

int encoded_size(const QString& text)
{
  return int(QFile::encodeName(text).size());
}

// `text` without its last characters, whole ones (never half a surrogate pair, so never half a
// UTF-8 sequence), until it takes at most `bytes` bytes encoded.
QString cut_to_bytes(QString text, long bytes)
{
  while (!text.isEmpty() && encoded_size(text) > bytes) {
    const int size = text.size();
    text.chop(size > 1 && text.at(size - 1).isLowSurrogate() && text.at(size - 2).isHighSurrogate() ? 2 : 1);
  }
  return text;
}

// `path` with a number before its extension: "a (1).jpg"; a name starting with its only dot keeps
// it. With a `limit` (bytes, -1: none) the stem is cut to fit, keeping the number and the
// extension; only an extension that leaves no room for a stem is cut too.
QString numbered_name(const QString& path, int number, long limit)
{
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  const int at = dot > slash + 1 ? dot : path.size();
  const QString mark = QStringLiteral(" (%1)").arg(number);
  QString stem = path.mid(slash + 1, at - slash - 1);
  QString extension = path.mid(at);
  if (limit >= 0) {
    const long room = limit - encoded_size(mark);
    extension = cut_to_bytes(extension, room - 1);
    stem = cut_to_bytes(stem, room - encoded_size(extension));
  }
  return path.left(slash + 1) + stem + mark + extension;
}

// Moves a file out of its temporary name: back to `old`, or, when that fails (another program
// has taken the name in between), to the first numbered name beside it that the move takes.
// Returns where the file is when that is not `old` (the temporary name only when no move out
// of it worked).
QString put_back(const QString& temp, const QString& old)
{
  int error = move_no_replace(temp, old);
  if (error == 0)
    return {};
  QString at = temp;
  const long limit = name_max(old);
  for (int number = 1; error != 0 && number <= 1000; ++number) {
    const QString candidate = numbered_name(old, number, limit);
    error = move_no_replace(temp, candidate);
    if (error == 0)
      at = candidate;
  }
  qCritical("Could not move '%s' back to '%s'; it is now named '%s'.", temp.toUtf8().constData(),
            old.toUtf8().constData(), at.toUtf8().constData());
  return at;
}

// A change of letter case where the file system folds case: through a temporary name beside,
// put back when the move into `to` fails (a file of that name is really there).
int rename_through_temporary(const QString& from, const QString& to, QString* now_at)
{
  const QString temp = temporary_name_beside(from);
  if (const int error = move_no_replace(from, temp))
    return error;
  const int error = move_no_replace(temp, to);
  if (error != 0) {
    const QString at = put_back(temp, from);
    if (now_at)
      *now_at = at;
  }
  return error;
}
}

int rename_no_replace(const QString& from, const QString& to, QString* now_at)
{
  const int error = move_no_replace(from, to);
  if (error != EEXIST || !same_file_other_case(from, to))
    return error;
  return rename_through_temporary(from, to, now_at);
}

QString failure_reason(const rename_failure& failure, bool translated)
{
  const auto phrase = [translated](const char* text) {
    return translated ? QCoreApplication::translate("rename_failure", text) : QString::fromLatin1(text);
  };
  const char* text = reason_text(failure);
  QString reason = text ? phrase(text) : QString::fromLocal8Bit(strerror(failure.error));
  if (failure.longest > 0)
    reason = reason.arg(failure.longest);
  if (!failure.now_at.isEmpty())
    reason += QStringLiteral("; ") + phrase(QT_TRANSLATE_NOOP("rename_failure", "it is now named \"%1\""))
                                         .arg(QFileInfo(failure.now_at).fileName());
  return reason;
}

namespace
{
void log_failure(const rename_step& step, const rename_failure& failure)
{
  qWarning("Could not rename '%s' to '%s': %s", step.from.toUtf8().constData(), step.to.toUtf8().constData(),
           failure_reason(failure, false).toUtf8().constData());
}

// The folders of a batch as listed after it, each read once.
class folder_listings
{
public:
  // How often the folder of `path` lists its name, spelled exactly so; -1 when it cannot be read.
  int count(const QString& path)
  {
    const QString folder = QFileInfo(path).path();
    auto it = folders.find(folder);
    if (it == folders.end())
      it = folders.emplace(folder, listing(folder)).first;
    return times_in(it->second, path);
  }

private:
  std::map<QString, std::optional<folder_names>> folders;
};

struct runner
{
  const rename_hooks& hooks;
  rename_result& result;
  // The folders nothing more moves into, and why: a move in place garbled their listing
  // (folder_garbled), or a file of the batch then listed there was found by no name (folder_lost_a_file).
  std::map<QString, rename_failure::cause> stopped_folders{};

  void tick()
  {
    ++result.total;
    if (hooks.progress)
      hooks.progress(result.total);
  }

  // One no-replace move: nothing when it was made, else why not. A taken target is logged
  // and counted, and the move then fails.
  std::optional<rename_failure> move(const rename_step& step)
  {
    if (in_place.unfound.contains(path_of(step.from)))
      return logged(step, {step.from, rename_failure::cause::unfound});
    const auto stopped = stopped_folders.find(QFileInfo(step.to).path());
    if (stopped != stopped_folders.end())
      return logged(step, {step.from, stopped->second});
    if (hooks.wait_until_free && !hooks.wait_until_free(step.from))
      return logged(step, {step.from, rename_failure::cause::source_busy});
    rename_failure failure{step.from};
    const int moves = in_place.moves;
    const int garbling = in_place.garbling;
    const int unfound = in_place.unfound.size();
    failure.error = rename_no_replace(step.from, step.to, &failure.now_at);
    stop_where_shown(step, garbling, unfound);
    if (failure.error == 0)
      return in_place.moves == moves ? std::nullopt : checked_in_place(step);
    if (failure.error == EEXIST) {
      qWarning("%s already exists", step.to.toUtf8().constData());
      ++result.duplicate_names;
    }
    // ENOENT names either path: a source still there means the new path's folder is missing.
    if (failure.error == ENOENT && failure.now_at.isEmpty() && entry_exists(step.from))
      failure.why = rename_failure::cause::no_folder;
    return logged(step, failure);
  }

  // Stops moves into the folder of `step.to` where the moves in place of `step` garbled its listing or
  // left a file of the batch found by no name (see note_listing): `garbling` and `unfound` are the
  // counts of in_place_record before them.
  void stop_where_shown(const rename_step& step, int garbling, int unfound)
  {
    const QString folder = QFileInfo(step.to).path();
    if (in_place.unfound.size() != unfound)
      stopped_folders.emplace(folder, rename_failure::cause::folder_lost_a_file);
    else if (in_place.garbling != garbling)
      stopped_folders.emplace(folder, rename_failure::cause::folder_garbled);
  }

  // After a move made in place: nothing when the folder of the new name lists the file exactly once
  // (or cannot be read); else the file goes back.
  std::optional<rename_failure> checked_in_place(const rename_step& step)
  {
    const int listed = times_listed(step.to);
    if (listed < 0 || listed == 1)
      return std::nullopt;
    return logged(step, moved_back(step));
  }

  // The file at `step.to`, which its folder does not list exactly once, goes back to `step.from` at
  // once, by that name, which the file system may still find, and nothing more moves into that
  // folder. The failure says where the file is: nowhere when that name no longer finds it either.
  rename_failure moved_back(const rename_step& step)
  {
    stopped_folders.emplace(QFileInfo(step.to).path(), rename_failure::cause::folder_garbled);
    if (rename_no_replace(step.to, step.from) != 0)
      return {step.from, rename_failure::cause::not_listed_once, 0, entry_exists(step.to) ? step.to : QString()};
    const int listed = times_listed(step.from);
    return {step.from, listed < 0 || listed == 1 ? rename_failure::cause::unlisted_moved_back
                                                 : rename_failure::cause::not_listed_once};
  }

  static rename_failure logged(const rename_step& step, const rename_failure& failure)
  {
    log_failure(step, failure);
    return failure;
  }

  // A failed entry whose file could not be put back under its old path keeps its move in
  // `done`, so undo knows where the file is.
  void fail(const rename_failure& failure)
  {
    ++result.failed;
    result.failures.push_back(failure);
    if (!failure.now_at.isEmpty())
      result.done.emplace(failure.path, failure.now_at);
  }

  // Refused before anything moves.
  void refuse(const rename_step& step, const rename_failure& failure)
  {
    tick();
    fail(logged(step, failure));
  }

  void chain(const std::vector<rename_step>& steps)
  {
    for (const auto& step : steps) {
      tick();
      if (const auto failure = move(step))
        fail(*failure);
      else
        result.done.emplace(step.from, step.to);
    }
  }

  // On a failure the moves made so far are turned back, the latest first, and the first file
  // leaves its temporary name. A move that cannot be turned back (another program took the
  // old name in between) stands and counts as done.
  void cycle(const std::vector<rename_step>& steps)
  {
    const size_t entries = steps.size() - 1;
    for (size_t i = 0; i < entries; ++i)
      tick();
    size_t made = 0;
    std::optional<rename_failure> failure;
    while (made < steps.size() && !(failure = move(steps[made])))
      ++made;
    if (!failure) {
      for (size_t i = 1; i + 1 < steps.size(); ++i)
        result.done.emplace(steps[i].from, steps[i].to);
      result.done.emplace(steps.front().from, steps.back().to);
      return;
    }
    cycle_failed(steps, made, *failure);
  }

  // Reports each entry of a cycle whose step `made` failed with `failure`, once the moves made
  // are turned back as far as they can be.
  void cycle_failed(const std::vector<rename_step>& steps, size_t made, const rename_failure& failure)
  {
    const size_t entries = steps.size() - 1;
    const std::vector<bool> stands = turn_back(steps, made);
    // The first file waits under the temporary name, unless its move out of it failed with the
    // file elsewhere, as the failure says.
    const bool first_waits = made > 0 && !(made == entries && !failure.now_at.isEmpty());
    const QString first_at = first_waits ? put_back(steps.front().to, steps.front().from) : QString();
    // The failed step is entry `made % entries`'s (the last step moves the first file).
    for (size_t i = 0; i < entries; ++i) {
      const rename_step entry{steps[i].from, i == 0 ? steps.back().to : steps[i].to};
      if (stands[i]) {
        result.done.emplace(entry.from, entry.to);
        continue;
      }
      const bool failed_here = i == made % entries;
      rename_failure why = failed_here ? failure : rename_failure{entry.from, rename_failure::cause::cycle_undone};
      why.path = entry.from;
      if (i == 0 && first_waits)
        why.now_at = first_at;
      fail(failed_here ? why : logged(entry, why));
    }
  }

  // After a batch that renamed in place: each file the batch touched must be listed exactly once where the
  // result says it is (its new name, or its old one when it failed), as a later move may have dropped
  // one moved before. A file moved that is not goes back; one that cannot stays in `done`, for undo.
  // Each failure is logged and reported as the others are.
  void check_listing(const std::map<QString, QString>& renames)
  {
    for (const rename_step& place : unlisted(places(renames)))
      record(place, place.to == place.from ? rename_failure{place.from, rename_failure::cause::not_listed_once}
                                           : moved_back(place));
  }

  // Each file of the batch (from: its old path) and where the result says it is (to); entries not
  // moved, files not there to begin with and files already told missing are left out.
  std::vector<rename_step> places(const std::map<QString, QString>& renames)
  {
    std::vector<rename_step> out;
    for (const auto& [from, to] : renames) {
      const auto failure = failure_of(from);
      if (from == to || (failure && told_missing(*failure)))
        continue;
      const auto moved = result.done.find(from);
      out.push_back({from, moved == result.done.end() ? from : moved->second});
    }
    return out;
  }

  // True for a failure that says its file was not found where the batch looked for it.
  static bool told_missing(const rename_failure& failure)
  {
    return failure.why == rename_failure::cause::not_listed_once || failure.why == rename_failure::cause::unfound ||
           (failure.why == rename_failure::cause::system && failure.error == ENOENT && failure.now_at.isEmpty());
  }

  // The places the folders, read now, do not list exactly once.
  static std::vector<rename_step> unlisted(const std::vector<rename_step>& places)
  {
    folder_listings folders;
    std::vector<rename_step> out;
    std::copy_if(places.begin(), places.end(), std::back_inserter(out), [&folders](const rename_step& place) {
      const int listed = folders.count(place.to);
      return listed >= 0 && listed != 1;
    });
    return out;
  }

  rename_failure* failure_of(const QString& path)
  {
    const auto it = std::find_if(result.failures.begin(), result.failures.end(),
                                 [&path](const rename_failure& failure) { return failure.path == path; });
    return it == result.failures.end() ? nullptr : &*it;
  }

  // The entry of `place.from` fails with `failure` (one that failed before keeps its errno); its
  // rename stays in `done` only while the file is elsewhere than at its old path.
  void record(const rename_step& place, const rename_failure& failure)
  {
    log_failure(place, failure);
    if (failure.now_at.isEmpty())
      result.done.erase(place.from);
    if (rename_failure* failed = failure_of(place.from)) {
      failed->why = failure.why;
      failed->now_at = failure.now_at;
      return;
    }
    fail(failure);
  }

  // Turns back the moves of entries 1 to made-1, the latest first; true for each entry whose
  // move stands because its old name was taken in between.
  static std::vector<bool> turn_back(const std::vector<rename_step>& steps, size_t made)
  {
    std::vector<bool> stands(steps.size() - 1, false);
    for (size_t i = made; i-- > 1;) {
      const rename_step back{steps[i].to, steps[i].from};
      const int error = rename_no_replace(back.from, back.to);
      stands[i] = error != 0;
      if (error != 0)
        log_failure(back, {back.from, rename_failure::cause::system, error});
    }
    return stands;
  }
};

// The first new path that two entries share, or none when all differ. Entries that keep
// their path count too: another file cannot take a name that stays in use. An empty new path
// is no name; its entry fails alone.
std::optional<QString> shared_target(const std::map<QString, QString>& renames)
{
  QSet<QString> targets;
  for (const auto& [from, to] : renames) {
    if (to.isEmpty())
      continue;
    if (targets.contains(to))
      return to;
    targets.insert(to);
  }
  return std::nullopt;
}

// Some file systems answer a name beyond their limit by losing the file (FAT through fusefat
// drops the source before it refuses the name), so the limit is checked before anything moves.
bool name_too_long(const QString& path)
{
  const long limit = name_max(path);
  return limit >= 0 && encoded_size(QFileInfo(path).fileName()) > limit;
}

// FAT's smallest clusters, one sector of 512 bytes: 16 directory entries.
constexpr int smallest_cluster_entries = 512 / 32;

// How long a name a folder takes soundly, in characters as FAT counts a long name's.
struct name_room
{
  int longest = -1;     // -1: no limit below the file system's own
  bool assumed = false; // the card's clusters could not be told and are taken as the smallest
};

// fusefat's search for free directory entries works out where to write from the last two clusters
// of the folder it read: for a name that needs more entries than a cluster holds, a run of free
// entries over three clusters or a run that makes the folder grow gets a place before the cluster's
// start, and the entries go over other files' entries or into a cluster it did not clear, losing
// files. The fixed root folder of FAT12 and FAT16 is searched as one piece. Where the card's layout
// can't be told, its clusters are taken as the smallest.
name_room fusefat_room(const QByteArray& folder, const mount_entry& mount)
{
  struct statvfs space{};
  const auto layout =
      statvfs(folder.constData(), &space) == 0 ? fusefat_card_layout(mount.point, space.f_files) : std::nullopt;
  if (!layout)
    return {longest_name_in(smallest_cluster_entries), true};
  const bool fixed_root = layout->root_entries > 0 && is_mount_root(folder);
  const int longest = longest_name_in(fixed_root ? layout->root_entries : layout->cluster_bytes / 32);
  return {longest < 255 ? longest : -1, false};
}

// The room for names in `folder` (see name_room).
name_room room_in(const QString& folder)
{
  const QByteArray path = QFile::encodeName(folder);
  struct stat status{};
  const auto mount = stat(path.constData(), &status) == 0 ? fusefat_mount(status) : std::nullopt;
  return mount ? fusefat_room(path, *mount) : name_room{};
}

// The refusal of `to` as a name too long for the clusters of its card's folders (see fusefat_room),
// or none. A name that every cluster takes asks nothing; `rooms` keeps the room of each folder asked.
std::optional<rename_failure> refused_for_clusters(const QString& from, const QString& to,
                                                   std::map<QString, name_room>& rooms)
{
  const QFileInfo target(to);
  const int length = target.fileName().size();
  if (length <= longest_name_in(smallest_cluster_entries))
    return std::nullopt;
  auto room = rooms.find(target.path());
  if (room == rooms.end())
    room = rooms.emplace(target.path(), room_in(target.path())).first;
  if (room->second.longest < 0 || length <= room->second.longest)
    return std::nullopt;
  const auto why = room->second.assumed ? rename_failure::cause::maybe_too_long_for_card
                                        : rename_failure::cause::too_long_for_card;
  return rename_failure{from, why, 0, {}, room->second.longest};
}

// Why the move of `from` to `to` is refused before anything moves, or none. `rooms`: see
// refused_for_clusters.
std::optional<rename_failure> refusal_before_moves(const QString& from, const QString& to,
                                                   std::map<QString, name_room>& rooms)
{
  if (to.isEmpty())
    return from.isEmpty() ? std::nullopt : std::make_optional(rename_failure{from, rename_failure::cause::empty_name});
  if (from == to)
    return std::nullopt;
  if (name_too_long(to))
    return rename_failure{from, rename_failure::cause::system, ENAMETOOLONG};
  return refused_for_clusters(from, to, rooms);
}

rename_result refuse_batch(const std::map<QString, QString>& renames, const QString& target)
{
  qWarning("Not renaming: several files would get the name '%s'.", target.toUtf8().constData());
  rename_result result;
  result.refused_duplicate_targets = true;
  for (const auto& [from, to] : renames) {
    if (from == to)
      continue;
    ++result.total;
    ++result.failed;
    result.failures.push_back({from, to.isEmpty() ? rename_failure::cause::empty_name : rename_failure::cause::shared_name});
  }
  return result;
}
}

rename_result execute_renames(const std::map<QString, QString>& renames, const rename_hooks& hooks)
{
  if (const auto target = shared_target(renames))
    return refuse_batch(renames, *target);
  rename_result result;
  runner run{hooks, result};
  const int in_place_before = in_place.moves;
  in_place.names.reset(); // other programs may have changed the folder since
  in_place.own.clear();
  in_place.unfound.clear();
  in_place.batch = &renames;
  std::map<QString, QString> usable;
  std::map<QString, name_room> rooms;
  for (const auto& [from, to] : renames) {
    if (const auto refusal = refusal_before_moves(from, to, rooms))
      run.refuse({from, to}, *refusal);
    else
      usable.emplace(from, to);
  }
  for (const auto& group : plan_renames(usable, temporary_name_beside)) {
    if (group.cycle)
      run.cycle(group.steps);
    else
      run.chain(group.steps);
  }
  if (in_place.moves != in_place_before)
    run.check_listing(usable);
  in_place.batch = nullptr;
  return result;
}
