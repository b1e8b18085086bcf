#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

class QDataStream;

// Kind of a filename block (first member of presets_model::filename_block_type). The
// block's value holds a text (text), a presets_model::number_block_type (number) or an int
// sub-code (all others). Unlisted kinds and sub-codes are kept as they are.
namespace filename_block_kind
{
enum kind : int
{
  text = 0,
  number = 1,
  current_name = 2, // 1 as is, 2 without digits, 3 digits only
  date = 3,         // 1 DD .. 10 YY
  time = 4,         // 1 HH .. 6 HH.MM
  filler = 5,       // 1 '_', 2 '-', 3 '.', 4 ',', 5 blank
  exif = 6,         // 1 f-number .. 9 user comment
  extension = 7     // 1 as is .. 7 tif to tiff
};
}

// The user's saved presets, one row per preset in name order, each kept in a file of its own
// in the presets folder. GUI thread only.
class presets_model : public QAbstractTableModel
{
  Q_OBJECT
public:
  using filename_block_type = QPair<int, QVariant>;
  using number_block_type = QPair<QString, int>;        // start text, interval
  using replacement_block_type = QPair<QString, QString>; // search text, replacement text

  struct preset_type
  {
    QString name;
    QList<filename_block_type> filename_blocks;
    QList<replacement_block_type> replacement_blocks;
  };

  // Registers the four preset types and their stream operators under their stored names.
  // Idempotent; must run before the first preset is read.
  static void register_meta_types();

  explicit presets_model(QObject* parent = nullptr);
  ~presets_model() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  bool has_preset(const QString& name) const;
  // False when the preset was ignored (no name, or neither blocks nor pairs), when another
  // preset's name maps to the same file, or when its file could not be written.
  bool add_preset(const preset_type& preset);
  void remove_preset(const preset_type& preset);
  // False when another preset's name maps to the new name's file (nothing changes) or the
  // new file could not be written (the old file is then kept).
  bool rename_preset(const QString& old_name, const QString& new_name);

  // Writes the stored preset of that name (an empty preset when there is none) to the path,
  // atomically; false when the file could not be written.
  bool save_preset_to_file(const QString& name, const QString& path);
  bool save_preset_to_file(const preset_type& preset);
  // The preset held by the file, or an empty preset (empty name) when the file cannot be
  // read or does not hold exactly one valid preset.
  static preset_type load_preset_from_file(const QString& path);

  QString get_presets_location() const;
  QString get_preset_file_name(const QString& name) const;
  int get_next_preset_number() const;
  QString get_proposed_name_for_next_preset() const;
  static bool validate_preset(const preset_type& preset);

  bool migration_needed() const;
  void migrate_presets();

private:
  void load_presets_folder();
  static QString preset_file_base_name(const QString& name);
  bool file_taken_by_other(const QString& name, const QStringList& except) const;
  QString name_at(int row) const;

  QMap<QString, preset_type> presets;
};

QDataStream& operator<<(QDataStream& out, const presets_model::preset_type& preset);
// Reads one preset with bounds: on damaged or foreign data both lists come back empty and the
// stream's status is not Ok.
QDataStream& operator>>(QDataStream& in, presets_model::preset_type& preset);

Q_DECLARE_METATYPE(presets_model::filename_block_type)
Q_DECLARE_METATYPE(presets_model::number_block_type)
Q_DECLARE_METATYPE(presets_model::replacement_block_type)
Q_DECLARE_METATYPE(presets_model::preset_type)

// The plain files of a folder (no hidden files), in directory order, or sorted by name with
// the locale's numeric collation when `sort` is true.
QStringList get_files(const QString& folder, bool sort);
