#include "zt_test.h"

#include "fixtures.h"
#include "rename_plan.h"
#include "orv/child_process.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// Each file holds its own original name, so every move can be traced afterwards.
void make_files(const QString& dir, const QStringList& names)
{
  for (const auto& name : names) {
    QFile f(dir + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(name.toUtf8());
  }
}

// Folder contents as "name=original" pairs, sorted.
QStringList contents(const QString& dir)
{
  QStringList out;
  for (const auto& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile f(info.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
      continue; // another program's, moved meanwhile
    out << info.fileName() + "=" + QString::fromUtf8(f.readAll());
  }
  return out;
}

// An empty name stands for the empty path.
QString in_dir(const QString& dir, const QString& name)
{
  return name.isEmpty() ? QString() : dir + "/" + name;
}

std::map<QString, QString> in_dir(const QString& dir, const QList<QPair<QString, QString>>& pairs)
{
  std::map<QString, QString> m;
  for (const auto& p : pairs)
    m[in_dir(dir, p.first)] = in_dir(dir, p.second);
  return m;
}

QStringList failed_paths(const rename_result& result)
{
  QStringList paths;
  for (const auto& failure : result.failures)
    paths << failure.path;
  return paths;
}

QStringList reasons(const rename_result& result)
{
  QStringList out;
  for (const auto& failure : result.failures)
    out << failure_reason(failure, false);
  return out;
}

std::map<QString, QString> reversed(const std::map<QString, QString>& done)
{
  std::map<QString, QString> back;
  for (const auto& [from, to] : done)
    back[to] = from;
  return back;
}

// True when `program` ran to its end with exit code 0, waited for generously: a loaded machine may
// take long for mkfs.vfat, fsck.vfat and umount.
bool run(const QString& program, const QStringList& args)
{
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, args);
  return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// fusefat's options for a FAT image seen as a kernel driver sees it: its own inode numbers and no
// cached lookups.
const QString as_a_kernel_driver = "rw+,use_ino,entry_timeout=0,attr_timeout=0,negative_timeout=0";

// Data rows of the two ways fusefat mounts an image, in the column "fuse_options".
void add_fusefat_rows()
{
  QTest::addColumn<QString>("fuse_options");
  QTest::newRow("fusefat rw+") << "rw+";
  QTest::newRow("fusefat use_ino") << as_a_kernel_driver;
}

// True once `point` is the root of a file system mounted on it (another device than its folder's).
bool is_mount_point(const QString& point)
{
  struct stat here{};
  struct stat above{};
  return stat(QFile::encodeName(point).constData(), &here) == 0 &&
         stat(QFile::encodeName(point + "/..").constData(), &above) == 0 && here.st_dev != above.st_dev;
}

// `size` bytes of noise from `seed`.
QByteArray noise_bytes(qint64 size, quint32 seed)
{
  QByteArray bytes(int((size + 3) / 4 * 4), Qt::Uninitialized);
  QRandomGenerator random{seed};
  random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  bytes.resize(int(size));
  return bytes;
}

// A new image file of `megabytes`: zeros, or with an `old_data` seed noise from it, as a card holds
// that was filled and emptied, before the file system is made on it (mkfs.vfat leaves the data
// clusters as they are).
bool size_image(QFile& file, int megabytes, quint32 old_data)
{
  const qint64 size = qint64(megabytes) << 20;
  return old_data != 0 ? file.write(noise_bytes(size, old_data)) == size : file.resize(size);
}

// A FAT image of `megabytes` (FAT12 or FAT16 as mkfs.vfat picks, or with `fat32`, as memory cards
// from 4 GB are; with an `old_data` seed, its free clusters hold noise from it; with `cluster_sectors`,
// clusters of that many sectors of 512 bytes, else as mkfs.vfat picks), mounted while this lives, or
// the reason why the machine does not allow it.
// Without `fuse_options`, the kernel's FAT driver mounts it, or where this kernel has none, fusefat
// as a kernel driver would; with them, fusefat alone with those options.
// fusefat runs in the foreground as this object's child, which gets SIGINT (and unmounts) should
// the test die. It goes on writing the image after umount returns, so every unmount waits until it
// has ended before the image is checked or mounted again; the destructor unmounts and waits too,
// kills a driver that does not end and detaches a mount that umount did not end.
class fat_mount
{
public:
  explicit fat_mount(const QString& fuse_options = {}, int megabytes = 8, bool fat32 = false, quint32 old_data = 0,
                     int cluster_sectors = 0)
      : options(fuse_options)
  {
    image = dir.filePath("fat.img");
    point = dir.filePath("card");
    if (geteuid() != 0 || QStandardPaths::findExecutable("mkfs.vfat").isEmpty()) {
      why_not = "mounting a FAT image needs root and mkfs.vfat (dosfstools)";
      return;
    }
    QFile file(image);
    QStringList format = fat32 ? QStringList{"-F", "32"} : QStringList{};
    if (cluster_sectors > 0)
      format << "-s" << QString::number(cluster_sectors);
    if (!QDir(dir.path()).mkdir("card") || !file.open(QIODevice::WriteOnly) || !size_image(file, megabytes, old_data) ||
        !run("mkfs.vfat", format << image)) {
      why_not = "could not make a FAT image";
      return;
    }
    file.close();
    if (options.isEmpty() && run("mount", {"-o", "loop", image, point})) {
      mounted = true;
      return;
    }
    const bool fuse = !QStandardPaths::findExecutable("fusefat").isEmpty();
    if (options.isEmpty())
      options = as_a_kernel_driver;
    mounted = fuse && mount();
    if (!mounted)
      why_not = "this machine mounts no FAT image (neither a loop device with a FAT driver nor fusefat)";
  }
  ~fat_mount()
  {
    if (!unmount())
      qWarning("Could not unmount the FAT image at %s", qPrintable(point));
    const bool killed = driver.state() != QProcess::NotRunning;
    if (killed) {
      driver.kill();
      driver.waitForFinished(-1);
    }
    if (mounted || killed)
      run("umount", {"-l", point});
  }
  fat_mount(const fat_mount&) = delete;
  fat_mount& operator=(const fat_mount&) = delete;

  // Unmounts the image and waits until its driver has ended. False when either does not happen.
  bool unmount()
  {
    if (mounted && !run("umount", {point}))
      return false;
    mounted = false;
    return driver.state() == QProcess::NotRunning || driver.waitForFinished(driver_end_ms);
  }

  // Unmounts the image, asks fsck.vfat whether it finds a fault, and mounts it with fusefat again.
  bool checks_clean()
  {
    const bool clean = unmount() && run("fsck.vfat", {"-n", image});
    mounted = mount();
    return clean && mounted;
  }

  // Unmounts the image and mounts it with fusefat again, started in the image's folder and given the
  // image and the mount point by paths relative to it.
  bool remount_by_relative_paths()
  {
    by_relative_paths = true;
    mounted = unmount() && mount();
    return mounted;
  }

  QString options;
  QTemporaryDir dir;
  QString image;
  QString point;
  bool mounted = false;
  QString why_not;

private:
  // Starts fusefat and waits until the image is mounted; false when fusefat ends first.
  bool mount()
  {
    driver.setStandardOutputFile(QProcess::nullDevice()); // it writes much, read by no one
    driver.setStandardErrorFile(QProcess::nullDevice());
    driver.setWorkingDirectory(dir.path());
    const QDir here(dir.path());
    driver.start("fusefat", by_relative_paths ? QStringList{"-f", "-o", options, here.relativeFilePath(image),
                                                            here.relativeFilePath(point)}
                                              : QStringList{"-f", "-o", options, image, point});
    if (!driver.waitForStarted(driver_end_ms))
      return false;
    const QDeadlineTimer deadline(driver_end_ms);
    while (!is_mount_point(point)) {
      driver.waitForFinished(20);
      if (driver.state() == QProcess::NotRunning || deadline.hasExpired())
        return false;
    }
    return true;
  }

  // Generous: a loaded machine may take long, and a driver that does not end fails the test.
  static constexpr int driver_end_ms = 120000;
  orv::child_process driver;
  bool by_relative_paths = false;
};

QString md5_of(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()
                                     : QString();
}

// Every file below `root` (hidden ones too) as "path there=md5", sorted; the file at `unread`
// (a filler of the card) as "path there=its size".
QStringList photos_below(const QString& root, const QString& unread = {})
{
  QStringList photos;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(root).relativeFilePath(path);
    photos << relative + "=" + (relative == unread ? QString::number(QFileInfo(path).size()) : md5_of(path));
  }
  photos.sort();
  return photos;
}

// `photos` (as photos_below lists them) after the renames of `renames` in the folder `dir` there.
QStringList renamed(QStringList photos, const QString& dir, const QList<QPair<QString, QString>>& renames)
{
  for (QString& photo : photos)
    for (const auto& [from, to] : renames)
      if (photo.startsWith(dir + "/" + from + "=")) {
        photo = dir + "/" + to + photo.mid(dir.size() + 1 + from.size());
        break;
      }
  photos.sort();
  return photos;
}

// The modification time of `path` set to `time`, by its name: fusefat drops a time set through a
// descriptor of the file when that is closed.
void set_modified(const QString& path, const QDateTime& time)
{
  const timespec times[2] = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
  QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A time of its own for the `i`th file, in whole even seconds as FAT keeps them.
QDateTime time_of(int i)
{
  return QDateTime(QDate(2021, 5, 1), QTime(10, 0, 0), Qt::UTC).addSecs(3600 * i + 2 * i);
}

void write_file(const QString& path, const QByteArray& content)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(content), content.size());
}

// The folder `dir` with `count` photos IMG_0001.JPG and on, real JPEGs of noise, each of its own
// bytes and with a modification time of its own.
void make_photos(const QString& dir, int count)
{
  QVERIFY(QDir().mkpath(dir));
  for (int i = 1; i <= count; ++i) {
    QImage noise(96, 64, QImage::Format_RGB32);
    QRandomGenerator random{quint32(i)};
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < noise.width(); ++x)
        noise.setPixel(x, y, random.generate());
    const QString path = dir + QString("/IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
    write_file(path, zt::test::saved_as(noise, "JPG"));
    set_modified(path, time_of(i));
  }
}

// A camera's folder DCIM/100CAMERA below `root`: `count` photos IMG_0001.JPG and on of about
// `bytes` of noise each, and three other files, each with a time of its own. Returns the folder.
QString make_camera_folder(const QString& root, int count, int bytes)
{
  const QString dir = root + "/DCIM/100CAMERA";
  [&] { QVERIFY(QDir().mkpath(dir)); }();
  QStringList names;
  for (int i = 1; i <= count; ++i)
    names << QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
  names << "NOTES.TXT" << "IMG_0001.THM" << "INDEX.DAT";
  for (int i = 0; i < names.size(); ++i) {
    write_file(dir + "/" + names[i], noise_bytes(bytes - bytes / 5 + (bytes / 50) * (i % 20), quint32(i + 1)));
    set_modified(dir + "/" + names[i], time_of(i + 1));
  }
  return dir;
}

// Writes `megabytes` of noise into a file at `root` and removes it again: the free space of a card
// in use holds old data.
void use_free_space(const QString& root, int megabytes)
{
  if (megabytes == 0)
    return;
  QFile old(root + "/OLD.MOV");
  QVERIFY(old.open(QIODevice::WriteOnly));
  for (int i = 0; i < megabytes; ++i)
    QCOMPARE(old.write(noise_bytes(1 << 20, quint32(1000 + i))), qint64(1 << 20));
  old.close();
  QVERIFY(old.remove());
}

// New names of `shortest` to `shortest + span - 1` characters (239 to 242 unless told) for every file
// in `dir`, each beginning with its old stem, their lengths in turn over that span.
QList<QPair<QString, QString>> long_names(const QString& dir, int shortest = 239, int span = 4)
{
  QList<QPair<QString, QString>> renames;
  const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (int i = 0; i < names.size(); ++i) {
    const QString extension = names[i].mid(names[i].lastIndexOf('.'));
    const QString stem = QFileInfo(names[i]).completeBaseName() + " at the harbour ";
    const int length = shortest + i * 17 % span;
    renames.append({names[i], stem + QString(length - stem.size() - extension.size(), 'x') + extension});
  }
  return renames;
}

QDateTime modified(const QString& path)
{
  return QFileInfo(path).lastModified();
}

// The bytes the file system of `dir` has free. fusefat gives its free clusters as free inodes: its
// block counts are in KiB and round to none where clusters are smaller.
qint64 free_bytes(const QString& dir)
{
  const QByteArray path = QFile::encodeName(dir);
  struct statvfs space{};
  struct stat folder{};
  if (statvfs(path.constData(), &space) != 0 || stat(path.constData(), &folder) != 0)
    return -1;
  return std::max(qint64(space.f_bavail * space.f_frsize), qint64(space.f_ffree) * folder.st_blksize);
}

// Fills the file system of `dir` with a file there until `room` bytes are left free.
void fill_up_to(const QString& dir, qint64 room)
{
  QFile filler(dir + "/filler");
  QVERIFY(filler.open(QIODevice::WriteOnly));
  const QByteArray block(64 << 10, 'f');
  for (qint64 left = free_bytes(dir) - room; left > 0; left -= block.size())
    QVERIFY(filler.write(block.constData(), std::min<qint64>(left, block.size())) > 0);
}

// The files of `renames` that the folder `dir` lists under their old or their new name, each as
// "name=md5 of what that name opens", sorted; a file listed twice is there twice. Whatever else the
// folder lists (the names a garbled folder makes of old data) is left out.
QStringList listed_files(const QString& dir, const QList<QPair<QString, QString>>& renames)
{
  QSet<QString> names;
  for (const auto& [from, to] : renames)
    names << from << to;
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    const QString path = it.next();
    if (names.contains(it.fileName()))
      files << it.fileName() + "=" + md5_of(path);
  }
  files.sort();
  return files;
}

// The files of `renames` in `dir` as listed_files should find them where the batches that made the
// renames `done`, run one after the other, say they are: a file goes where a batch's rename took it.
// `md5s` are the files' digests, by old name.
QStringList placed_files(const QString& dir, const QList<QPair<QString, QString>>& renames,
                         const std::map<QString, QString>& md5s,
                         const std::vector<const std::map<QString, QString>*>& done)
{
  QStringList files;
  for (const auto& [from, to] : renames) {
    QString path = dir + "/" + from;
    for (const std::map<QString, QString>* batch : done)
      path = batch->count(path) ? batch->at(path) : path;
    files << QFileInfo(path).fileName() + "=" + md5s.at(from);
  }
  files.sort();
  return files;
}

// What a batch did: the renames it made, and the reason of each entry it did not, in the order handled.
struct batch_outcome
{
  std::map<QString, QString> done;
  QStringList reasons;
};

batch_outcome outcome_of(const rename_result& result)
{
  return {result.done, reasons(result)};
}

// The child's side of renamed_as_another_user: goes on as another user, runs the batch of `args`
// (old and new paths in turn) and writes what it did to standard output, a line each.
int rename_as_another_user(const QStringList& args)
{
  if (args.size() % 2 != 0 || !zt::test::become_ordinary_user())
    return 2;
  std::map<QString, QString> renames;
  for (int i = 0; i < args.size(); i += 2)
    renames[args[i]] = args[i + 1];
  const rename_result result = execute_renames(renames);
  QTextStream out(stdout);
  for (const auto& [from, to] : result.done)
    out << "done\t" << from << '\t' << to << '\n';
  for (const QString& reason : reasons(result))
    out << "failed\t" << reason << '\n';
  return 0;
}

int child_main(const QStringList& args)
{
  return !args.isEmpty() && args.first() == "rename" ? rename_as_another_user(args.mid(1)) : 2;
}

// The batch `renames` run by a child of this test that goes on as a user of its own, as an ordinary
// user renames on a card root mounted (for other users too): the card's image is not that user's to
// read. A child that fails says so as the batch's only reason. As root only.
batch_outcome renamed_as_another_user(const std::map<QString, QString>& renames)
{
  QStringList args{"rename"};
  for (const auto& [from, to] : renames)
    args << from << to;
  const zt::test::child_result child = zt::test::run_child_becoming_ordinary_user(args, 300000);
  if (child.crashed || child.exit_code != 0)
    return {{}, {"the child failed: " + QString::fromLocal8Bit(child.err)}};
  batch_outcome outcome;
  for (const QString& line : QString::fromUtf8(child.out).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    if (fields.first() == "done" && fields.size() == 3)
      outcome.done[fields[1]] = fields[2];
    else
      outcome.reasons << fields.mid(1).join('\t');
  }
  return outcome;
}

// How the renaming program may learn a card's clusters from the fusefat serving it.
enum class card_access
{
  paths,          // fusefat names the image and the mount point by absolute paths
  relative_paths, // by paths relative to its working folder
  unreadable,     // the batch runs as another user, who may not read the image
};

// What another program at work in a folder does (a sync client, an import, an editor).
enum class other_work
{
  makes,   // a file every 10 ms
  removes, // one of the files it made first, every 10 ms, until none is left
  renames, // its one file there and back, without pause
  mv_loop, // the same through `mv` in a shell loop, a pause of 10 ms after each
};

// Another program at work in a folder, until stopped. A thread that makes or removes keeps no
// more than one change ahead of the test's waits, so that each of a batch's moves sees one of its
// changes, however long the moves take; one that renames does not wait. The shell loop runs as a
// process of its own and ends once a file outside the folder says so.
class another_program
{
public:
  another_program(const QString& dir, other_work work) : dir(dir), work(work)
  {
    for (int i = 0; i < (work == other_work::removes ? 60 : work == other_work::makes ? 0 : 1); ++i)
      make();
    if (work == other_work::mv_loop)
      start_loop();
    else
      worker = std::thread([this] { run(); });
  }
  ~another_program() { stop(); }
  another_program(const another_program&) = delete;
  another_program& operator=(const another_program&) = delete;

  // Waits until the program has changed the folder since the last call (bounded: a loaded machine
  // may hold it up, and the test then goes on with the changes it has); the shell loop is not waited
  // for.
  void wait_for_a_change()
  {
    if (work == other_work::mv_loop)
      return;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [this] { return changes > seen || !running; });
    seen = changes;
    changed.notify_all();
  }

  // Its files as contents() lists them; call after stop(). A renamed file is back under the name
  // it was made with.
  QStringList files() const
  {
    QStringList out;
    for (const QString& name : kept)
      out << name + "=" + name;
    return out;
  }

  // True when it ran as it should: the shell loop ended by itself once asked.
  bool stop()
  {
    {
      std::lock_guard lock(mutex);
      running = false;
    }
    changed.notify_all();
    if (worker.joinable())
      worker.join();
    if (loop.state() == QProcess::NotRunning)
      return loop_ended;
    QFile(stop_flag.filePath("stop")).open(QIODevice::WriteOnly);
    loop_ended = loop.waitForFinished(120000) && loop.exitStatus() == QProcess::NormalExit && loop.exitCode() == 0;
    if (!loop_ended) {
      loop.kill();
      loop.waitForFinished(-1);
    }
    return loop_ended;
  }

private:
  void make()
  {
    const QString name = QString("SYNC_%1.TMP").arg(next++, 4, 10, QChar('0'));
    QFile f(dir + "/" + name);
    if (f.open(QIODevice::WriteOnly) && f.write(name.toUtf8()) == name.size())
      kept << name;
  }

  void start_loop()
  {
    loop.setWorkingDirectory(dir);
    loop.setProcessChannelMode(QProcess::ForwardedChannels);
    loop.start("sh", {"-c",
                      "while [ ! -e \"$1\" ]; do mv SYNC_0001.TMP SYNC_0002.TMP && sleep 0.01 && "
                      "mv SYNC_0002.TMP SYNC_0001.TMP && sleep 0.01 || exit 1; done",
                      "sh", stop_flag.filePath("stop")});
    loop_ended = loop.waitForStarted();
  }

  void change()
  {
    switch (work) {
    case other_work::makes:
      return make();
    case other_work::removes:
      if (!kept.isEmpty() && QFile::remove(dir + "/" + kept.first()))
        kept.removeFirst();
      return;
    default:
      // rename() itself: QFile::rename would copy where the rename fails.
      const QByteArray first = QFile::encodeName(dir + "/SYNC_0001.TMP");
      const QByteArray second = QFile::encodeName(dir + "/SYNC_0002.TMP");
      if (rename(first.constData(), second.constData()) == 0)
        rename(second.constData(), first.constData());
    }
  }

  void run()
  {
    std::unique_lock lock(mutex);
    while (running && !(work == other_work::removes && kept.isEmpty())) {
      lock.unlock();
      change();
      lock.lock();
      ++changes;
      changed.notify_all();
      if (work == other_work::renames)
        continue;
      changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return !running; });
      changed.wait(lock, [this] { return !running || seen >= changes; });
    }
    running = false;
    changed.notify_all();
  }

  const QString dir;
  const other_work work;
  int next = 1;
  QStringList kept; // the thread's own while it runs
  std::mutex mutex;
  std::condition_variable changed;
  bool running = true;
  long changes = 0;
  long seen = 0;
  std::thread worker;
  QTemporaryDir stop_flag;
  QProcess loop;
  bool loop_ended = true;
};
}

using pair_list = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(pair_list)
Q_DECLARE_METATYPE(other_work)
Q_DECLARE_METATYPE(card_access)

class tst_rename_plan : public QObject
{
  Q_OBJECT
private slots:
  void batch_renames_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("duplicates");

    QTest::newRow("renumber up") << QStringList{"1", "2", "3"} << pair_list{{"1", "2"}, {"2", "3"}, {"3", "4"}}
                                 << QStringList{"2=1", "3=2", "4=3"} << 0 << 0;
    QTest::newRow("renumber down") << QStringList{"2", "3", "4"} << pair_list{{"2", "1"}, {"3", "2"}, {"4", "3"}}
                                   << QStringList{"1=2", "2=3", "3=4"} << 0 << 0;
    QTest::newRow("swap") << QStringList{"a", "b"} << pair_list{{"a", "b"}, {"b", "a"}}
                          << QStringList{"a=b", "b=a"} << 0 << 0;
    QTest::newRow("three cycle plus chain")
        << QStringList{"a", "b", "c", "d"} << pair_list{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"}}
        << QStringList{"a=c", "b=a", "c=b", "e=d"} << 0 << 0;
    QTest::newRow("outside target kept") << QStringList{"a", "x"} << pair_list{{"a", "x"}}
                                         << QStringList{"a=a", "x=x"} << 1 << 1;
    QTest::newRow("chain stops at outside target")
        << QStringList{"a", "b", "x"} << pair_list{{"a", "b"}, {"b", "x"}} << QStringList{"a=a", "b=b", "x=x"} << 2 << 2;
    QTest::newRow("own name") << QStringList{"a"} << pair_list{{"a", "a"}} << QStringList{"a=a"} << 0 << 0;
    QTest::newRow("own name beside a rename")
        << QStringList{"a", "b"} << pair_list{{"a", "a"}, {"b", "c"}} << QStringList{"a=a", "c=b"} << 0 << 0;
    QTest::newRow("missing source") << QStringList{"b"} << pair_list{{"a", "c"}} << QStringList{"b=b"} << 1 << 0;
  }

  void batch_renames()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    const auto result = execute_renames(in_dir(dir.path(), renames));
    QTEST(contents(dir.path()), "expected");
    QTEST(result.failed, "failed");
    QTEST(result.duplicate_names, "duplicates");
    const int moves = int(std::count_if(renames.begin(), renames.end(), [](const auto& p) { return p.first != p.second; }));
    QCOMPARE(result.total, moves);
    QCOMPARE(int(result.done.size()), moves - result.failed);
    QCOMPARE(int(result.failures.size()), result.failed);
    QVERIFY(!result.refused_duplicate_targets);
  }

  void failed_entries_are_named()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "x"});
    const auto result = execute_renames(in_dir(dir.path(), {{"a", "x"}, {"b", "c"}}));
    QCOMPARE(failed_paths(result), QStringList{dir.path() + "/a"});
  }

  // Two entries with one target: nothing moves, nothing throws, every entry is reported.
  void duplicate_targets_refuse_the_batch_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<int>("entries");

    QTest::newRow("cycle sharing a target") << QStringList{"a", "c", "d"}
                                            << pair_list{{"a", "c"}, {"c", "d"}, {"d", "c"}} << 3;
    QTest::newRow("two into one free name") << QStringList{"a", "b"} << pair_list{{"a", "x"}, {"b", "x"}} << 2;
    QTest::newRow("chain end shared") << QStringList{"a", "b", "d"}
                                      << pair_list{{"a", "b"}, {"b", "c"}, {"d", "c"}} << 3;
    QTest::newRow("onto a name that stays") << QStringList{"a", "b"} << pair_list{{"a", "a"}, {"b", "a"}} << 1;
    QTest::newRow("swap plus intruder") << QStringList{"a", "b", "e"}
                                        << pair_list{{"a", "b"}, {"b", "a"}, {"e", "a"}} << 3;
  }

  void duplicate_targets_refuse_the_batch()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QFETCH(int, entries);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    const QStringList before = contents(dir.path());
    rename_result result;
    try {
      result = execute_renames(in_dir(dir.path(), renames));
    } catch (...) {
      QFAIL("execute_renames threw");
    }
    QCOMPARE(contents(dir.path()), before);
    QVERIFY(result.refused_duplicate_targets);
    QCOMPARE(result.total, entries);
    QCOMPARE(result.failed, entries);
    QCOMPARE(int(result.failures.size()), entries);
    QVERIFY(result.done.empty());
  }

  // An entry with no new name fails before anything moves; the others go on. Empty new
  // names are no shared name.
  void empty_new_names_fail_alone_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("reasons");

    const QString empty = "the new name is empty";
    QTest::newRow("one empty name") << QStringList{"a", "b"} << pair_list{{"a", ""}, {"b", "c"}}
                                    << QStringList{"a=a", "c=b"} << QStringList{empty};
    QTest::newRow("two empty names beside a rename")
        << QStringList{"a", "b", "c"} << pair_list{{"a", ""}, {"b", ""}, {"c", "z"}}
        << QStringList{"a=a", "b=b", "z=c"} << QStringList{empty, empty};
    QTest::newRow("two empty names") << QStringList{"a", "b"} << pair_list{{"a", ""}, {"b", ""}}
                                     << QStringList{"a=a", "b=b"} << QStringList{empty, empty};
    QTest::newRow("empty name as source and twice as target")
        << QStringList{"a", "c"} << pair_list{{"a", ""}, {"", "c"}, {"c", ""}} << QStringList{"a=a", "c=c"}
        << QStringList{empty, empty, "the file is gone"};
  }

  void empty_new_names_fail_alone()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QFETCH(QStringList, reasons);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    const auto result = execute_renames(in_dir(dir.path(), renames));
    QTEST(contents(dir.path()), "expected");
    QVERIFY(!result.refused_duplicate_targets);
    QCOMPARE(result.total, renames.size());
    QCOMPARE(::reasons(result), reasons);
    QCOMPARE(int(result.done.size()), result.total - result.failed);
  }

  // Each failed entry carries why it failed; the partners of a failed cycle say so too.
  void failures_carry_their_reason_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QStringList>("reasons"); // per failed entry, in the order handled

    const QString long_name = QString(250, 'n');
    QTest::newRow("target taken") << QStringList{"a", "x"} << pair_list{{"a", "x"}}
                                  << QStringList{"a file with the new name already exists"};
    QTest::newRow("source gone") << QStringList{} << pair_list{{"a", "b"}} << QStringList{"the file is gone"};
    QTest::newRow("folder of the new name missing") << QStringList{"a"} << pair_list{{"a", "missing/b"}}
                                                    << QStringList{"the folder of the new name does not exist"};
    QTest::newRow("name too long") << QStringList{"a"} << pair_list{{"a", long_name + ".jpeg.x"}}
                                   << QStringList{"the new name is too long"};
    QTest::newRow("empty name") << QStringList{"a"} << pair_list{{"a", ""}} << QStringList{"the new name is empty"};
    QTest::newRow("shared name") << QStringList{"a", "b"} << pair_list{{"a", "x"}, {"b", "x"}}
                                 << QStringList{"another file would get the same name", "another file would get the same name"};
    QTest::newRow("swap with a busy file")
        << QStringList{"a", "busy"} << pair_list{{"a", "busy"}, {"busy", "a"}}
        << QStringList{"it swaps names with a file that could not be renamed",
                       "the file stayed in use by the thumbnail maker"};
  }

  void failures_carry_their_reason()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    rename_hooks hooks;
    hooks.wait_until_free = [](const QString& source) { return !source.endsWith("/busy"); };
    const auto result = execute_renames(in_dir(dir.path(), renames), hooks);
    QStringList reasons;
    for (const auto& failure : result.failures)
      reasons << failure_reason(failure, false);
    QTEST(reasons, "reasons");
  }

  void failed_cycle_is_turned_back()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "c"});
    rename_hooks hooks;
    // The last file of the cycle stays busy: nothing may move, nothing may stay hidden.
    hooks.wait_until_free = [&](const QString& source) { return !source.endsWith("/b"); };
    const auto result = execute_renames(in_dir(dir.path(), {{"a", "b"}, {"b", "c"}, {"c", "a"}}), hooks);
    QCOMPARE(contents(dir.path()), (QStringList{"a=a", "b=b", "c=c"}));
    QCOMPARE(result.failed, 3);
    QVERIFY(result.done.empty());
  }

  // The last move of a cycle fails and its turn-back cannot be completed, because another
  // program takes a name while the cycle runs: the moves that cannot be turned back stand,
  // the first file leaves the temporary name, and the result says where every file is.
  void cycle_that_cannot_be_turned_back_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QString>("intruder_before"); // the move out of this name; "temp": the temporary name
    QTest::addColumn<QString>("intruder");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<pair_list>("done");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("on_fat");

    const pair_list cycle{{"a", "b"}, {"b", "c"}, {"c", "a"}};
    const QString taken = "a file with the new name already exists";
    QTest::newRow("last move's name taken")
        << QStringList{"a", "b", "c"} << cycle << "temp" << "b"
        << QStringList{"a (1)=a", "a=c", "b=intruder", "c=b"} << pair_list{{"a", "a (1)"}, {"b", "c"}, {"c", "a"}}
        << QStringList{taken + "; it is now named \"a (1)\""} << false;
    QTest::newRow("middle move's name taken")
        << QStringList{"a", "b", "c"} << cycle << "b" << "c"
        << QStringList{"a (1)=a", "a=c", "b=b", "c=intruder"} << pair_list{{"a", "a (1)"}, {"c", "a"}}
        << QStringList{"it swaps names with a file that could not be renamed; it is now named \"a (1)\"", taken} << false;
    QTest::newRow("numbered name taken too")
        << QStringList{"a", "a (1)", "b", "c"} << cycle << "temp" << "b"
        << QStringList{"a (1)=a (1)", "a (2)=a", "a=c", "b=intruder", "c=b"}
        << pair_list{{"a", "a (2)"}, {"b", "c"}, {"c", "a"}} << QStringList{taken + "; it is now named \"a (2)\""} << false;
    QTest::newRow("swap") << QStringList{"a.jpg", "b.jpg"} << pair_list{{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}
                          << "temp" << "b.jpg" << QStringList{"a (1).jpg=a.jpg", "a.jpg=b.jpg", "b.jpg=intruder"}
                          << pair_list{{"a.jpg", "a (1).jpg"}, {"b.jpg", "a.jpg"}}
                          << QStringList{taken + "; it is now named \"a (1).jpg\""} << false;
    QTest::newRow("swap on FAT") << QStringList{"a.jpg", "b.jpg"} << pair_list{{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}
                          << "temp" << "b.jpg" << QStringList{"a (1).jpg=a.jpg", "a.jpg=b.jpg", "b.jpg=intruder"}
                          << pair_list{{"a.jpg", "a (1).jpg"}, {"b.jpg", "a.jpg"}}
                          << QStringList{taken + "; it is now named \"a (1).jpg\""} << true;
    // 253 bytes: " (1)" passes the 255-byte limit, so the stem loses whole characters.
    const QString long_name = "abc" + QString(82, QChar(0x65e5)) + ".jpg";
    const QString long_numbered = "abc" + QString(81, QChar(0x65e5)) + " (1).jpg";
    QTest::newRow("long name numbered")
        << QStringList{long_name, "b", "c"} << pair_list{{long_name, "b"}, {"b", "c"}, {"c", long_name}} << "temp"
        << "b" << QStringList{long_numbered + "=" + long_name, long_name + "=c", "b=intruder", "c=b"}
        << pair_list{{long_name, long_numbered}, {"b", "c"}, {"c", long_name}}
        << QStringList{taken + "; it is now named \"" + long_numbered + "\""} << false;
    const QString long_extension = "a." + QString(251, 'x');
    const QString numbered_extension = "a (1)." + QString(249, 'x');
    QTest::newRow("long extension numbered")
        << QStringList{long_extension, "b", "c"} << pair_list{{long_extension, "b"}, {"b", "c"}, {"c", long_extension}}
        << "temp" << "b"
        << QStringList{numbered_extension + "=" + long_extension, long_extension + "=c", "b=intruder", "c=b"}
        << pair_list{{long_extension, numbered_extension}, {"b", "c"}, {"c", long_extension}}
        << QStringList{taken + "; it is now named \"" + numbered_extension + "\""} << false;
  }

  void cycle_that_cannot_be_turned_back()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QFETCH(QString, intruder_before);
    QFETCH(QString, intruder);
    QFETCH(QStringList, expected);
    QFETCH(pair_list, done);
    QFETCH(bool, on_fat);
    QTemporaryDir tmp;
    std::optional<fat_mount> card;
    if (on_fat && !card.emplace().mounted)
      QSKIP(qPrintable(card->why_not));
    const QDir dir(on_fat ? card->point : tmp.path());
    make_files(dir.path(), files);
    rename_hooks hooks;
    hooks.wait_until_free = [&](const QString& source) {
      const QString name = QFileInfo(source).fileName();
      if (name == intruder_before || (intruder_before == "temp" && name.startsWith(".zentorra-move-"))) {
        QFile f(dir.filePath(intruder));
        if (f.open(QIODevice::NewOnly))
          f.write("intruder");
      }
      return true;
    };
    const auto result = execute_renames(in_dir(dir.path(), renames), hooks);
    QStringList actual = contents(dir.path());
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);
    QCOMPARE(result.done, in_dir(dir.path(), done));
    QTEST(reasons(result), "reasons");
    QCOMPARE(result.total, renames.size());
    // Undo finds every file where the result says it is; whatever it cannot move back stays.
    execute_renames(reversed(result.done));
    QCOMPARE(contents(dir.path()).size(), expected.size());
  }

  // A new name longer than its folder takes is refused before its file is touched, also where
  // the file system would lose the file on trying (FAT through fusefat); the batch goes on.
  void names_longer_than_the_folder_takes_data()
  {
    QTest::addColumn<bool>("on_fat");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("255 bytes") << false << QString(255, 'x') << false;
    QTest::newRow("256 bytes") << false << QString(256, 'x') << true;
    QTest::newRow("256 bytes in 128 characters") << false << QString(128, QChar(0xe9)) << true;
    QTest::newRow("255 bytes on FAT") << true << QString(255, 'x') << false;
    QTest::newRow("256 bytes on FAT") << true << QString(256, 'x') << true;
  }

  void names_longer_than_the_folder_takes()
  {
    QFETCH(bool, on_fat);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    std::optional<fat_mount> card;
    if (on_fat && !card.emplace().mounted)
      QSKIP(qPrintable(card->why_not));
    const QString dir = on_fat ? card->point : tmp.path();
    make_files(dir, {"a", "b"});
    QStringList touched;
    rename_hooks hooks;
    hooks.wait_until_free = [&](const QString& source) {
      touched << QFileInfo(source).fileName();
      return true;
    };
    const auto result = execute_renames(in_dir(dir, pair_list{{"a", name}, {"b", "c"}}), hooks);
    QCOMPARE(contents(dir), refused ? QStringList({"a=a", "c=b"}) : QStringList({"c=b", name + "=a"}));
    QCOMPARE(reasons(result), refused ? QStringList{"the new name is too long"} : QStringList{});
    QCOMPARE(touched, refused ? QStringList{"b"} : QStringList({"a", "b"}));
    QCOMPARE(result.total, 2);
  }

  // A name that differs in letter case only is the file itself where the file system folds
  // case, also where each spelling gets an inode number of its own (fusefat without use_ino); the
  // rename and its undo go through a temporary name.
  void case_only_rename_on_a_fat_image_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::newRow("stable inode numbers") << QString();
    QTest::newRow("fusefat rw+") << "rw+";
  }

  void case_only_rename_on_a_fat_image()
  {
    QFETCH(QString, fuse_options);
    fat_mount card(fuse_options);
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    make_files(card.point, {"IMG_0001.JPG", "IMG_0002.JPG"});
    const auto result =
        execute_renames(in_dir(card.point, {{"IMG_0001.JPG", "IMG_0001.jpg"}, {"IMG_0002.JPG", "IMG_0002.jpg"}}));
    QCOMPARE(reasons(result), QStringList{});
    QCOMPARE(result.duplicate_names, 0);
    QCOMPARE(contents(card.point), (QStringList{"IMG_0001.jpg=IMG_0001.JPG", "IMG_0002.jpg=IMG_0002.JPG"}));
    const auto undo = execute_renames(reversed(result.done));
    QCOMPARE(reasons(undo), QStringList{});
    QCOMPARE(contents(card.point), (QStringList{"IMG_0001.JPG=IMG_0001.JPG", "IMG_0002.JPG=IMG_0002.JPG"}));
  }

  // Where neither the no-replace rename nor hard links exist (FAT through fusefat), a name the file
  // system refuses fails with its reason and the file in place; the rest of the batch goes on.
  void names_the_file_system_refuses_data()
  {
    add_fusefat_rows();
  }

  void names_the_file_system_refuses()
  {
    QFETCH(QString, fuse_options);
    fat_mount card(fuse_options);
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    make_files(card.point, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const auto result = execute_renames(in_dir(
        card.point,
        {{"a.jpg", "K\u00f6ln 001.jpg"}, {"b.jpg", "Zo\u00eb.jpg"}, {"c.jpg", "what?.jpg"}, {"d.jpg", "plain.jpg"}}));
    QCOMPARE(contents(card.point), (QStringList{"a.jpg=a.jpg", "b.jpg=b.jpg", "c.jpg=c.jpg", "plain.jpg=d.jpg"}));
    QCOMPARE(failed_paths(result), (QStringList{card.point + "/a.jpg", card.point + "/b.jpg", card.point + "/c.jpg"}));
    QCOMPARE(reasons(result), QStringList({"permission denied", "permission denied", "permission denied"}));
    QCOMPARE(result.done, in_dir(card.point, pair_list{{"d.jpg", "plain.jpg"}}));
  }

  // Where neither the no-replace rename nor hard links exist (FAT through fusefat), files are
  // renamed in place: creating names in such a folder garbles it (fusefat lost files so on a card
  // whose free space had been used). A batch of long names (up to the 255-byte limit, in a folder
  // below the card's root) and its undo keep every file exactly once with its bytes and its time,
  // report nothing, and leave a file system that checks clean: in a folder that grows, on a used
  // card, on a nearly full one, each with clusters of 1 KB (see long_names_and_the_card_clusters).
  // (On FAT12 and FAT16 fusefat writes the entries of a name it removes past the end of the folder's
  // cluster, into another file's data, when they cross into the next cluster, as the undo's removal of
  // the long names does; FAT32 is spared.)
  void photos_survive_renames_on_a_fat_image_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("room_mb");     // what a filler written first leaves free; -1: no filler
    QTest::addColumn<int>("old_data_mb"); // written and removed before the photos come
    QTest::addColumn<int>("photo_kb");
    for (const auto& [mount, options] : {std::pair<QString, QString>{"rw+", "rw+"}, {"use_ino", as_a_kernel_driver}}) {
      const auto row = [&](const QString& card) -> QTestData& {
        return QTest::newRow(qPrintable(card + ", fusefat " + mount));
      };
      row("growing folder") << options << "growing folder" << -1 << 0 << 0;
      row("used card") << options << "camera folder" << -1 << 32 << 600;
      // A deleted video's old data in 10 of the 12 MB left free.
      row("nearly full card") << options << "camera folder" << 24 << 10 << 400;
    }
  }

  void photos_survive_renames_on_a_fat_image()
  {
    QFETCH(QString, fuse_options);
    QFETCH(QString, card);
    QFETCH(int, room_mb);
    QFETCH(int, old_data_mb);
    QFETCH(int, photo_kb);
    fat_mount mount(fuse_options, 64, true, 0, 2);
    if (!mount.mounted)
      QSKIP(qPrintable(mount.why_not));
    QString dir = mount.point + "/DCIM";
    pair_list renames{{"IMG_0007.JPG", QString(246, 'a') + ".JPG"},
                      {"IMG_0008.JPG", QString(251, 'b') + ".JPG"},
                      {"IMG_0009.JPG", "Harbour at dawn.JPG"},
                      {"IMG_0010.JPG", "C.JPG"}};
    if (room_mb >= 0)
      fill_up_to(mount.point, qint64(room_mb) << 20);
    use_free_space(mount.point, old_data_mb);
    if (card == "growing folder") {
      make_photos(dir, 20);
    } else {
      dir = make_camera_folder(mount.point, 30, photo_kb * 1000);
      renames = long_names(dir);
    }
    if (QTest::currentTestFailed())
      return;
    const QStringList before = photos_below(mount.point, "filler");
    const QStringList after = renamed(before, QDir(mount.point).relativeFilePath(dir), renames);
    std::map<QString, QDateTime> times; // by old name
    for (const auto& [from, to] : renames)
      times[from] = modified(dir + "/" + from);

    const auto result = execute_renames(in_dir(dir, renames));
    QCOMPARE(reasons(result), QStringList{});
    QVERIFY2(mount.checks_clean(), "fsck.vfat finds faults in the image");
    QCOMPARE(photos_below(mount.point, "filler"), after);
    for (const auto& [from, to] : renames)
      QCOMPARE(modified(dir + "/" + to), times[from]);
    const auto undo = execute_renames(reversed(result.done));
    QCOMPARE(reasons(undo), QStringList{});
    QVERIFY2(mount.checks_clean(), "fsck.vfat finds faults in the image");
    QCOMPARE(photos_below(mount.point, "filler"), before);
    for (const auto& [from, to] : renames)
      QCOMPARE(modified(dir + "/" + from), times[from]);
  }

  // On FAT32 with clusters of 512 bytes, a name of 196 characters or more (given by another program,
  // here two renames as `mv` makes them) makes fusefat link a cluster to a folder that grows without
  // clearing it; where that cluster held old data (a card filled and emptied before), it lists that
  // data as names, names written after it drop out of the listing, and later ones out of reach.
  // A batch of names of 195 characters at most there stops moving files into the folder once its
  // listing changes beyond the renames, and a file that drops out goes back to its old name at once,
  // by name; a second try of the files left refuses longer names where the folder lists garbage, or
  // moves back the file that drops out and stops; undo moves back the renames that happened. After
  // each batch every file is listed exactly once with its bytes, where the results say it is, every
  // failure says why, and undo reports every file it did not move back. The old data of each row's
  // image is what shows each of these: on the first the batch's first rename drops out of the listing,
  // on the second the folder lists garbage.
  void renames_in_a_folder_fusefat_garbles_keep_every_file_listed_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::addColumn<quint32>("old_data");
    for (const auto& [mount, options] : {std::pair<QString, QString>{"rw+", "rw+"}, {"use_ino", as_a_kernel_driver}}) {
      QTest::newRow(qPrintable("drop-outs moved back, fusefat " + mount)) << options << 2u;
      QTest::newRow(qPrintable("garbled folder refused, fusefat " + mount)) << options << 24u;
    }
  }

  void renames_in_a_folder_fusefat_garbles_keep_every_file_listed()
  {
    QFETCH(QString, fuse_options);
    QFETCH(quint32, old_data);
    // 33 MB: the smallest whole size whose clusters of 512 bytes pass the 65,525 that make it FAT32.
    fat_mount mount(fuse_options, 33, true, old_data);
    if (!mount.mounted)
      QSKIP(qPrintable(mount.why_not));
    const QString dir = make_camera_folder(mount.point, 9, 4000);
    if (QTest::currentTestFailed())
      return;
    const pair_list garbling = long_names(dir).mid(0, 2);
    const pair_list renames = long_names(dir, 180, 16).mid(2);
    std::map<QString, QString> md5s;
    for (const auto& [from, to] : renames)
      md5s[from] = md5_of(dir + "/" + from);
    pair_list files = renames; // the other program's two, too
    for (const auto& [from, to] : garbling) {
      md5s[to] = md5_of(dir + "/" + from);
      const QByteArray source = QFile::encodeName(dir + "/" + from);
      QCOMPARE(::rename(source.constData(), QFile::encodeName(dir + "/" + to).constData()), 0);
      files.append({to, to});
    }
    const QStringList reasons_given{
        "after the rename its folder no longer listed it, so it was given its old name back",
        "an earlier rename in its folder garbled the folder's listing, so it was not renamed",
        "its folder lists garbled names, after which a longer name could be lost; check the disk first"};
    std::vector<const std::map<QString, QString>*> batches;
    const auto check = [&](const rename_result& batch) {
      batches.push_back(&batch.done);
      QCOMPARE(listed_files(dir, files), placed_files(dir, files, md5s, batches));
      for (const QString& reason : reasons(batch))
        QVERIFY2(reasons_given.contains(reason), qPrintable(reason));
    };

    const auto result = execute_renames(in_dir(dir, renames));
    check(result);
    if (QTest::currentTestFailed())
      return;
    pair_list left;
    for (const auto& [from, to] : renames)
      if (!result.done.count(dir + "/" + from))
        left.append({from, to});
    const auto again = execute_renames(in_dir(dir, left));
    check(again);
    if (QTest::currentTestFailed())
      return;
    const auto undo = execute_renames(reversed(result.done));
    check(undo);
    for (const auto& [at, old] : reversed(result.done))
      QVERIFY((undo.done.count(at) && undo.done.at(at) == old) || failed_paths(undo).contains(at));
  }

  // fusefat works out where to write a long name's directory entries from the last two clusters of the
  // folder it read, and writes a name that needs more entries than a cluster holds (clusters of 512
  // bytes hold 16: names of 196 characters and more) before the free entries it found, over other
  // files' entries: renamed, undone and renamed again, such names lost files. They are refused before
  // anything moves where the card's clusters are of 512 bytes, or can't be told (its image is not
  // the renaming user's to read): the user learns the most characters the card takes. Names of 195
  // characters, and longer ones on a card of 1 KB clusters that the program can read, are made,
  // undone and made again. After each batch every file is listed once, with its bytes.
  void long_names_and_the_card_clusters_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::addColumn<int>("cluster_sectors");
    QTest::addColumn<int>("photo_count");
    QTest::addColumn<int>("shortest"); // the new names have shortest to shortest + 47 characters
    QTest::addColumn<card_access>("access");
    QTest::addColumn<QString>("refusal"); // of every new name; empty: every name is made
    const QString too_long = "the new name is too long for this card's folders through fusefat, which takes 195 "
                             "characters at most there; choose a shorter name";
    const QString maybe_too_long =
        "the new name may be too long for this card's folders through fusefat: the card's cluster size can't be read, "
        "and on the smallest clusters fusefat takes 195 characters at most; choose a shorter name";
    for (const auto& [mount, options] : {std::pair<QString, QString>{"rw+", "rw+"}, {"use_ino", as_a_kernel_driver}}) {
      const auto row = [&](const QString& card) -> QTestData& {
        return QTest::newRow(qPrintable(card + ", fusefat " + mount));
      };
      const card_access paths = card_access::paths;
      for (const int photos : {21, 40}) {
        const QString count = QString(", %1 photos").arg(photos);
        row("512-byte clusters, 196-243 characters" + count) << options << 1 << photos << 196 << paths << too_long;
        row("512-byte clusters, 148-195 characters" + count) << options << 1 << photos << 148 << paths << QString();
      }
      row("1 KB clusters, 196-243 characters") << options << 2 << 21 << 196 << paths << QString();
      row("1 KB clusters the user can't read, 196-243 characters")
          << options + ",allow_other" << 2 << 21 << 196 << card_access::unreadable << maybe_too_long;
    }
    QTest::newRow("1 KB clusters, 196-243 characters, fusefat rw+ given relative paths")
        << "rw+" << 2 << 21 << 196 << card_access::relative_paths << QString();
  }

  void long_names_and_the_card_clusters()
  {
    QFETCH(QString, fuse_options);
    QFETCH(int, cluster_sectors);
    QFETCH(int, photo_count);
    QFETCH(int, shortest);
    QFETCH(card_access, access);
    QFETCH(QString, refusal);
    fat_mount card(fuse_options, 64, true, 0, cluster_sectors);
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    if (access == card_access::unreadable)
      ZT_SKIP_WITHOUT_CHILD_AS_OTHER_USER("the batch");
    if (access == card_access::relative_paths)
      QVERIFY(card.remount_by_relative_paths());
    const QString dir = make_camera_folder(card.point, photo_count, 50000);
    if (QTest::currentTestFailed())
      return;
    // Others may pass through to the card's folder, but not read its image.
    QVERIFY(QFile::setPermissions(card.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ExeGroup | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(card.image, QFile::ReadOwner | QFile::WriteOwner));
    const pair_list renames = long_names(dir, shortest, 48);
    std::map<QString, QString> md5s;
    for (const auto& [from, to] : renames)
      md5s[from] = md5_of(dir + "/" + from);
    const auto batch = [access](const std::map<QString, QString>& renames) {
      return access == card_access::unreadable ? renamed_as_another_user(renames)
                                               : outcome_of(execute_renames(renames));
    };

    const batch_outcome first = batch(in_dir(dir, renames));
    const batch_outcome undo = batch(reversed(first.done));
    const batch_outcome again = batch(in_dir(dir, renames));
    const QStringList refusals =
        refusal.isEmpty() ? QStringList{} : QStringList(QVector<QString>(renames.size(), refusal).toList());
    QCOMPARE(listed_files(dir, renames), placed_files(dir, renames, md5s, {&first.done, &undo.done, &again.done}));
    QCOMPARE(first.reasons, refusals);
    QCOMPARE(undo.reasons, QStringList{});
    QCOMPARE(again.reasons, refusals);
    QCOMPARE(int(first.done.size()), refusal.isEmpty() ? renames.size() : 0);
    QCOMPARE(undo.done, reversed(first.done));
    QVERIFY2(card.checks_clean(), "fsck.vfat finds faults in the image");
  }

  // Where files are renamed in place, another program may make, remove or rename its own files in
  // the same folder while a batch runs (a sync client, an import, an editor saving through a
  // temporary name): that is its work, not garbling. Every rename and every undo is made, every
  // file is kept, the other program's too. A name it moves away and back between the reading of the
  // folder and a look-up by that name is not a name the folder dropped. (FAT32: on FAT12 and FAT16
  // fusefat's removal of a name whose entries cross into the folder's next cluster writes past the
  // first, as `mv` does there too; the other program's names make that likely.)
  void renames_in_place_beside_another_program_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::addColumn<other_work>("work");
    // Renames between the folder's reading and a look-up need a folder that takes a while to read,
    // as a card's does after a day out; a change before each move needs no more than a few.
    QTest::addColumn<int>("photo_count");
    for (const auto& [mount, options] : {std::pair<QString, QString>{"rw+", "rw+"}, {"use_ino", as_a_kernel_driver}}) {
      QTest::newRow(qPrintable("it makes files, fusefat " + mount)) << options << other_work::makes << 20;
      QTest::newRow(qPrintable("it removes its files, fusefat " + mount)) << options << other_work::removes << 20;
      QTest::newRow(qPrintable("it renames its file without pause, fusefat " + mount))
          << options << other_work::renames << 150;
      QTest::newRow(qPrintable("mv in a shell loop, fusefat " + mount)) << options << other_work::mv_loop << 150;
    }
  }

  void renames_in_place_beside_another_program()
  {
    QFETCH(QString, fuse_options);
    QFETCH(other_work, work);
    QFETCH(int, photo_count);
    fat_mount card(fuse_options, 64, true);
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    const QString dir = card.point + "/DCIM";
    QVERIFY(QDir().mkpath(dir));
    QStringList photos;
    pair_list renames;
    QStringList renamed_photos;
    for (int i = 1; i <= photo_count; ++i) {
      photos << QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
      renames.append({photos.last(), QString("Harbour at dawn, the boats coming in %1.jpg").arg(i)});
      renamed_photos << renames.last().second + "=" + photos.last();
    }
    make_files(dir, photos);
    another_program other(dir, work);
    rename_hooks hooks;
    hooks.wait_until_free = [&other](const QString&) {
      other.wait_for_a_change();
      return true;
    };

    const auto result = execute_renames(in_dir(dir, renames), hooks);
    const QStringList after_batch = contents(dir).filter(QRegularExpression("^Harbour|^IMG_"));
    const auto undo = execute_renames(reversed(result.done), hooks);
    QVERIFY2(other.stop(), "the shell loop failed or did not end");
    QCOMPARE(reasons(result), QStringList{});
    renamed_photos.sort();
    QCOMPARE(after_batch, renamed_photos);
    QCOMPARE(reasons(undo), QStringList{});
    QStringList expected = other.files();
    for (const QString& photo : photos)
      expected << photo + "=" + photo;
    expected.sort();
    QCOMPARE(contents(dir), expected);
    QVERIFY2(card.checks_clean(), "fsck.vfat finds faults in the image");
  }

  // A rename fusefat would lose the file on (the card is full, so the folder could not grow for a
  // long name) is not tried: the photo stays as it was, and the batch says why; so is a photo the
  // file system loses after its move was made, found when the batch reads its folder again. A photo
  // not yet moved that a move leaves found by no name stops the batch's moves into its folder.
  void failures_on_a_fat_image_are_reported_data()
  {
    QTest::addColumn<QString>("fuse_options");
    QTest::addColumn<QString>("lost"); // the photo lost just before the second move; empty: none
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<pair_list>("expected"); // the photos in the folder, by name, and their original names
    QTest::addColumn<QStringList>("reasons");
    pair_list long_renames;
    pair_list kept;
    for (const QString name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}) {
      long_renames.append({name, name + QString(236, 'x') + ".JPG"});
      kept.append({name, name});
    }
    const QStringList full{"the disk is full", "the disk is full", "the disk is full", "the disk is full"};
    const pair_list short_renames{{"IMG_0001.JPG", "First.JPG"}, {"IMG_0002.JPG", "Second.JPG"}};
    const pair_list lost{
        {"IMG_0003.JPG", "IMG_0003.JPG"}, {"IMG_0004.JPG", "IMG_0004.JPG"}, {"Second.JPG", "IMG_0002.JPG"}};
    const QStringList not_listed{
        "after the renames its folder does not list it exactly once; the file system may have lost it"};
    const pair_list four_renames{short_renames +
                                 pair_list{{"IMG_0003.JPG", "Third.JPG"}, {"IMG_0004.JPG", "Fourth.JPG"}}};
    const pair_list stopped{
        {"First.JPG", "IMG_0001.JPG"}, {"Second.JPG", "IMG_0002.JPG"}, {"IMG_0003.JPG", "IMG_0003.JPG"}};
    const QStringList unfound{
        "after an earlier rename in its folder another of the files being renamed can't be found any more, so it "
        "was not renamed",
        "after a rename in its folder it can't be found any more; the file system may have lost it"};
    QTest::newRow("card full, rw+") << "rw+" << QString() << long_renames << kept << full;
    QTest::newRow("card full, use_ino") << as_a_kernel_driver << QString() << long_renames << kept << full;
    QTest::newRow("moved photo lost, rw+") << "rw+" << "First.JPG" << short_renames << lost << not_listed;
    QTest::newRow("photo not yet moved lost, rw+") << "rw+" << "IMG_0004.JPG" << four_renames << stopped << unfound;
  }

  void failures_on_a_fat_image_are_reported()
  {
    QFETCH(QString, fuse_options);
    QFETCH(QString, lost);
    QFETCH(pair_list, renames);
    QFETCH(pair_list, expected);
    fat_mount card(fuse_options);
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    const QString dcim = card.point + "/DCIM";
    make_photos(dcim, 4);
    std::map<QString, QString> md5s;
    for (const QString name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
      md5s[name] = md5_of(dcim + "/" + name);
    if (lost.isEmpty())
      fill_up_to(card.point, 0);
    rename_hooks hooks;
    hooks.wait_until_free = [&](const QString& source) {
      if (!lost.isEmpty() && source.endsWith("/IMG_0002.JPG"))
        QFile::remove(dcim + "/" + lost);
      return true;
    };
    const auto result = execute_renames(in_dir(dcim, renames), hooks);
    QTEST(reasons(result), "reasons");
    QCOMPARE(failed_paths(result).size(), result.failed);
    QStringList photos;
    std::map<QString, QString> done;
    for (const auto& [name, original] : expected) {
      photos << "DCIM/" + name + "=" + md5s[original];
      if (name != original)
        done[dcim + "/" + original] = dcim + "/" + name;
    }
    if (lost.isEmpty())
      photos << "filler=" + md5_of(card.point + "/filler");
    photos.sort();
    QCOMPARE(photos_below(card.point), photos);
    QCOMPARE(result.done, done);
  }

  // The root folder of FAT12 and FAT16 has a fixed number of entries, and fusefat loses a file
  // whose new name no longer fits there: long names are refused before that, and every file stays.
  void long_names_in_the_root_folder_of_a_small_card_data()
  {
    add_fusefat_rows();
  }

  void long_names_in_the_root_folder_of_a_small_card()
  {
    QFETCH(QString, fuse_options);
    fat_mount card(fuse_options); // FAT12, as mkfs.vfat makes 8 MB
    if (!card.mounted)
      QSKIP(qPrintable(card.why_not));
    QStringList files;
    pair_list renames;
    for (int i = 1; i <= 40; ++i) {
      files << QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
      renames.append({files.last(), QString("%1 ").arg(i) + QString(200, 'x') + ".JPG"});
    }
    make_files(card.point, files);
    const auto result = execute_renames(in_dir(card.point, renames));
    QStringList expected;
    for (const auto& [from, to] : renames)
      expected << (result.done.count(card.point + "/" + from) ? to : from) + "=" + from;
    expected.sort();
    QCOMPARE(contents(card.point), expected);
    QVERIFY(result.failed > 0);
    QCOMPARE(reasons(result), QStringList(QVector<QString>(result.failed, "the disk is full").toList()));
    QVERIFY2(card.checks_clean(), "fsck.vfat finds faults in the image");
  }

  // Where case counts, a hard link whose name differs in case only is another entry: the
  // rename is refused and both names stay, nothing under a temporary name.
  void case_only_rename_onto_a_hard_link_is_refused()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"img.jpg"});
    QCOMPARE(::link(QFile::encodeName(dir.filePath("img.jpg")).constData(),
                    QFile::encodeName(dir.filePath("IMG.JPG")).constData()),
             0);
    const auto result = execute_renames(in_dir(dir.path(), pair_list{{"img.jpg", "IMG.JPG"}}));
    QCOMPARE(reasons(result), QStringList{"a file with the new name already exists"});
    QCOMPARE(result.duplicate_names, 1);
    QVERIFY(result.done.empty());
    QCOMPARE(contents(dir.path()), (QStringList{"IMG.JPG=img.jpg", "img.jpg=img.jpg"}));
  }

  void undo_of_done_map_restores()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"1", "2", "3", "x"});
    const auto done = execute_renames(in_dir(dir.path(), {{"1", "2"}, {"2", "3"}, {"3", "4"}})).done;
    std::map<QString, QString> undo;
    for (const auto& [from, to] : done)
      undo[to] = from;
    const auto back = execute_renames(undo);
    QCOMPARE(back.failed, 0);
    QCOMPARE(contents(dir.path()), (QStringList{"1=1", "2=2", "3=3", "x=x"}));
  }

  void progress_counts_every_entry()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "c"});
    QList<int> seen;
    rename_hooks hooks;
    hooks.progress = [&](int n) { seen << n; };
    execute_renames(in_dir(dir.path(), {{"a", "b"}, {"b", "a"}, {"c", "d"}}), hooks);
    QCOMPARE(seen, (QList<int>{1, 2, 3}));
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_rename_plan, child_main)
#include "tst_rename_plan.moc"
