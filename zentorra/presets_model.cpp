/*
 * Keeps presets in a QMap keyed by name, which gives both lookup and row order, and mirrors each
 * entry in a .vzk file of its own in the app-data presets folder. The constructor registers the
 * stream types, moves presets out of QSettings once, then loads every file in the folder. Adding,
 * renaming and removing change the map inside model notifications, then write or delete the
 * matching file. A file name is the preset name with forbidden characters replaced by '_', so two
 * names can share a file; file_taken_by_other guards against that.
 */
#include "presets_model.h"

#include "name_composer.h"
#include "preset_stream.h"

#include "orv/message_box.h"

#include <QCollator>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace
{
// Preset files are written and read with this stream version whatever the Qt library's default.
constexpr int preset_stream_version = 17;

bool write_preset_file(const presets_model::preset_type& preset, const QString& path)
{
  // QSaveFile replaces the target only on commit, so a failed open or stream write leaves an
  // existing file untouched.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    QDataStream out(&file);
    out.setVersion(preset_stream_version);
    // Goes through operator<< below, i.e. write_preset.
    out << preset;
    if (out.status() == QDataStream::Ok && file.commit())
      return true;
  }
  std::cout << "Warning: " << path.toStdString() << " is not writable. Skipping." << std::endl;
  return false;
}

// Startup cannot go on without a place for presets.
[[noreturn]] void fail_without_storage()
{
  orv::message_box::critical(nullptr, QStringLiteral("Fatal Error!"),
                        QStringLiteral("Could not find preset storage location.\n"
                                       "QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) "
                                       "returned an empty value!\nThe application will be shutdown."),
                        QMessageBox::Ok);
  std::exit(EXIT_FAILURE);
}
}

void presets_model::register_meta_types()
{
  // A function-local static runs its initializer once, so repeated calls register only once.
  static const bool registered = [] {
    qRegisterMetaTypeStreamOperators<filename_block_type>("presets_model::filename_block_type");
    qRegisterMetaTypeStreamOperators<replacement_block_type>("presets_model::replacement_block_type");
    qRegisterMetaTypeStreamOperators<number_block_type>("presets_model::number_block_type");
    qRegisterMetaTypeStreamOperators<preset_type>("presets_model::preset_type");
    return true;
  }();
  Q_UNUSED(registered)
}

// Registration must come first because migration reads preset values from QSettings through the
// stream operators; migration writes files before the folder is loaded, so migrated presets appear
// at once.
presets_model::presets_model(QObject* parent) : QAbstractTableModel(parent)
{
  register_meta_types();
  if (migration_needed()) {
    std::cout << "Preset migration needed." << std::endl;
    migrate_presets();
  } else {
    std::cout << "Presets already migrated or none present" << std::endl;
  }
  load_presets_folder();
}

presets_model::~presets_model() = default;

// Unreadable or invalid files are left out (and logged by the loader) rather than shown as
// nameless rows.
void presets_model::load_presets_folder()
{
  // Unsorted, because the map orders by name; a later file whose preset has the same name replaces
  // the earlier entry.
  for (const QString& path : get_files(get_presets_location(), false)) {
    const preset_type preset = load_preset_from_file(path);
    if (!preset.name.isEmpty())
      presets.insert(preset.name, preset);
  }
}

int presets_model::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : presets.size();
}

int presets_model::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 2;
}

QString presets_model::name_at(int row) const
{
  // Rows follow map order; std::next walks from the start, so the row must be within range.
  return std::next(presets.cbegin(), row).key();
}

QVariant presets_model::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() < 0 || index.row() >= presets.size())
    return {};
  if (role == Qt::DisplayRole && index.column() == 0)
    return name_at(index.row());
  // Column 1 carries the whole preset under Qt::UserRole.
  if (role == Qt::UserRole && index.column() == 1)
    return QVariant::fromValue(presets.value(name_at(index.row())));
  return {};
}

bool presets_model::has_preset(const QString& name) const
{
  return presets.contains(name);
}

// True when a stored preset other than those named in `except` is kept in the file of `name`.
bool presets_model::file_taken_by_other(const QString& name, const QStringList& except) const
{
  const QString file_name = preset_file_base_name(name);
  for (auto it = presets.cbegin(); it != presets.cend(); ++it)
    if (!except.contains(it.key()) && preset_file_base_name(it.key()) == file_name)
      return true;
  return false;
}

bool presets_model::add_preset(const preset_type& preset)
{
  if (preset.name.isEmpty() || (preset.filename_blocks.isEmpty() && preset.replacement_blocks.isEmpty()))
    return false;
  // The preset's own name is excepted, so a preset can be stored again under its name.
  if (file_taken_by_other(preset.name, {preset.name})) {
    qWarning() << "Preset" << preset.name << "would share its file with another preset; not added.";
    return false;
  }
  // A reset covers both a new row and the replacement of an existing one.
  beginResetModel();
  presets.insert(preset.name, preset);
  endResetModel();
  return save_preset_to_file(preset);
}

void presets_model::remove_preset(const preset_type& preset)
{
  const auto it = presets.find(preset.name);
  if (it == presets.end()) {
    qWarning() << "Trying to remove preset with unknown key" << preset.name;
    return;
  }
  // The row is the position in map order, which beginRemoveRows needs.
  const int row = int(std::distance(presets.begin(), it));
  beginRemoveRows({}, row, row);
  presets.erase(it);
  QFile::remove(get_preset_file_name(preset.name));
  endRemoveRows();
}

// The new file is written before the old one goes, so a failed write loses nothing.
bool presets_model::rename_preset(const QString& old_name, const QString& new_name)
{
  const QString old_file = get_preset_file_name(old_name);
  const QString new_file = get_preset_file_name(new_name);
  // Excluding old_name lets a rename keep the same file; excluding new_name lets an existing
  // preset of that name be replaced.
  if (file_taken_by_other(new_name, {old_name, new_name})) {
    qWarning() << "Preset" << new_name << "would share its file with another preset; not renamed.";
    return false;
  }
  preset_type renamed = presets.value(old_name);
  renamed.name = new_name;
  if (!write_preset_file(renamed, new_file))
    return false;
  beginResetModel();
  presets.remove(old_name);
  presets.insert(new_name, renamed);
  endResetModel();
  // When both names map to one file, the write has already replaced it, so removing it would
  // delete the renamed preset.
  if (old_file != new_file)
    QFile::remove(old_file);
  return true;
}

bool presets_model::save_preset_to_file(const QString& name, const QString& path)
{
  return write_preset_file(presets.value(name), path);
}

bool presets_model::save_preset_to_file(const preset_type& preset)
{
  return save_preset_to_file(preset.name, get_preset_file_name(preset.name));
}

presets_model::preset_type presets_model::load_preset_from_file(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QDataStream in(&file);
  // Must match the version used by write_preset_file.
  in.setVersion(preset_stream_version);
  preset_type preset;
  if (read_preset(in, preset))
    return preset;
  qWarning() << "Invalid preset file" << path;
  return {};
}

QString presets_model::get_presets_location() const
{
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty())
    fail_without_storage();
  const QString folder = base + QStringLiteral("/presets");
  // Creating the folder here means any path returned can be written at once.
  QDir().mkpath(folder);
  return folder;
}

QString presets_model::preset_file_base_name(const QString& name)
{
  QString file_name = name;
  for (const QChar c : name_composer::forbidden_characters())
    file_name.replace(c, QLatin1Char('_'));
  // Example: "Holiday" becomes "Holiday.vzk".
  return file_name + QStringLiteral(".vzk");
}

QString presets_model::get_preset_file_name(const QString& name) const
{
  return get_presets_location() + QLatin1Char('/') + preset_file_base_name(name);
}

int presets_model::get_next_preset_number() const
{
  // Starts after the count: with 3 presets it tries "Preset 4", then 5 and so on until no preset
  // has that name.
  int n = presets.size();
  do
    ++n;
  while (presets.contains(tr("Preset %01").arg(n)));
  return n;
}

QString presets_model::get_proposed_name_for_next_preset() const
{
  return tr("Preset %01").arg(get_next_preset_number());
}

bool presets_model::validate_preset(const preset_type& preset)
{
  const auto& blocks = preset.filename_blocks;
  // A preset needs at least one block and no extension block.
  return !blocks.isEmpty() && std::none_of(blocks.cbegin(), blocks.cend(), [](const filename_block_type& b) {
    return b.first == filename_block_kind::extension;
  });
}

// Keys are listed recursively: an old preset name holding '/' is stored as a sub-group.
bool presets_model::migration_needed() const
{
  QSettings settings;
  if (settings.contains(QStringLiteral("presets_migrated")))
    return false;
  settings.beginGroup(QStringLiteral("presets"));
  // allKeys is recursive, so sub-groups from names holding '/' count too.
  return !settings.allKeys().isEmpty();
}

void presets_model::migrate_presets()
{
  QSettings settings;
  settings.beginGroup(QStringLiteral("presets"));
  for (const QString& key : settings.allKeys()) {
    std::cout << "Migrating preset " << key.toStdString() << " ";
    const QVariant value = settings.value(key);
    // Only values that QSettings decoded as a preset are migrated; anything else is skipped.
    if (value.isValid() && value.userType() == qMetaTypeId<preset_type>()) {
      const auto preset = value.value<preset_type>();
      std::cout << "(" << preset.filename_blocks.size() << " filename blocks, " << preset.replacement_blocks.size()
                << " replacement blocks) ";
      // The file name comes from the stored preset's name, not from the settings key.
      write_preset_file(preset, get_preset_file_name(preset.name));
      std::cout << "Ok" << std::endl;
    } else {
      std::cout << "Invalid. Skipping..." << std::endl;
    }
  }
  // Every key is removed, skipped ones included, and the flag makes migration run only once.
  for (const QString& key : settings.allKeys())
    settings.remove(key);
  settings.endGroup();
  settings.setValue(QStringLiteral("presets_migrated"), true);
}

QDataStream& operator<<(QDataStream& out, const presets_model::preset_type& preset)
{
  write_preset(out, preset);
  return out;
}

QDataStream& operator>>(QDataStream& in, presets_model::preset_type& preset)
{
  // The result is left in the stream's status for the caller to check.
  read_preset(in, preset);
  return in;
}

QStringList get_files(const QString& folder, bool sort)
{
  // Hidden files are left out because QDir::Hidden is not requested.
  QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
  if (sort) {
    QCollator collator;
    collator.setNumericMode(true);
    // Numeric mode orders "img2" before "img10".
    std::sort(files.begin(), files.end(), [&collator](const QFileInfo& a, const QFileInfo& b) {
      return collator.compare(a.fileName(), b.fileName()) < 0;
    });
  }
  QStringList paths;
  for (const QFileInfo& file : files)
    paths.append(file.absoluteFilePath());
  return paths;
}
