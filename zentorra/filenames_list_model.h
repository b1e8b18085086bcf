#pragma once
#include "presets_model.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSettings>

#include <memory>

struct compose_pass;
class QFontMetrics;

// The rename preview: one row per image in the sorting proxy's order, the current file name
// in column 0 and the new one in column 1 (Qt::UserRole: the full old and new paths). New
// names are composed on every request from the options, the metadata store and the settings
// of that moment. GUI thread only.
class filenames_list_model : public QAbstractTableModel
{
  Q_OBJECT
public:
  // A row whose new name would not stay a plain file name in the file's folder.
  struct invalid_name
  {
    int row = -1;
    QString reason;
  };

  // `proxy` is the sorting proxy whose rows are mirrored (column 0 display role: the full
  // path); it is not owned and may be null (no rows).
  explicit filenames_list_model(QAbstractItemModel* proxy, QObject* parent = nullptr);
  ~filenames_list_model() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void set_renaming_options(const presets_model::preset_type& options);

  // The new name (with extension, without folder) of the file at the proxy row.
  QString rename_filename(const QString& file_name, QString path, int row) const;

  // The rows whose new name is empty, "." or "..", or holds '/' or NUL, with the reason;
  // such names must not be used for a rename.
  QList<invalid_name> invalid_new_names() const;
  // Why a new name cannot be used, or an empty text when it can.
  static QString new_name_problem(const QString& name);

  // The tool tip of a name cell: the name exactly, as escaped plain text, broken into lines
  // no wider than `width` pixels of `metrics` (a name without blanks too).
  static QString name_tool_tip(const QString& name, const QFontMetrics& metrics, int width);

  QString fixup_dot_comma(const QString& text, const QString& key) const;
  QString cut_exif_number_to_decimal_places(const QString& text, bool remove_trailing_zeros) const;
  QString sanitize_exif(QString text) const;

private:
  void forward_source_signals();
  QString path_at(int row) const;
  // The settings read and the composer built for the current pass: made at the first
  // composition and dropped when the options change or control returns to the event loop,
  // so a changed setting takes effect at the next pass without being read for every row.
  const compose_pass& current_pass() const;
  void end_pass() const;

  QPointer<QAbstractItemModel> proxy;
  presets_model::preset_type renaming_options;
  QSettings settings;
  mutable std::unique_ptr<compose_pass> pass;
};
