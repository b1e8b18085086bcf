/*
 * Mirrors a flat proxy of file paths as a two-column table. Column 0 shows each file's current
 * name and column 1 the name the renaming options would give it. The proxy's row, layout and reset
 * signals are forwarded, so views stay in step. New names come from a name_composer in a
 * compose_pass, which is built on first use and dropped on the next event-loop turn. A burst of
 * data() calls therefore shares one pass, and later setting changes are picked up.
 * invalid_new_names runs new_name_problem over every row.
 */
#include "filenames_list_model.h"

#include "name_composer.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

// The composer refers to the settings it was built with, so both live together.
struct compose_pass
{
  // format is declared before composer and is therefore built first, as composer needs it.
  compose_pass(const QSettings& settings, const presets_model::preset_type& options)
    : format(name_format_settings::read(settings, options)), composer(options, format)
  {
  }
  const name_format_settings format;
  const name_composer composer;
};

filenames_list_model::filenames_list_model(QAbstractItemModel* proxy, QObject* parent)
  : QAbstractTableModel(parent), proxy(proxy)
{
  if (proxy)
    forward_source_signals();
}

filenames_list_model::~filenames_list_model() = default;

const compose_pass& filenames_list_model::current_pass() const
{
  // The pass is built once and reused until the queued end_pass runs after the current event is
  // handled. pass must be mutable for a const method to build it.
  if (!pass) {
    pass = std::make_unique<compose_pass>(settings, renaming_options);
    // The timer's context is this, so the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, this, [this] { end_pass(); });
  }
  return *pass;
}

void filenames_list_model::end_pass() const
{
  pass.reset();
}

// The proxy is flat: only top-level row changes are mirrored.
void filenames_list_model::forward_source_signals()
{
  connect(proxy, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
              beginInsertRows({}, first, last);
          });
  connect(proxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    if (!parent.isValid())
      endInsertRows();
  });
  connect(proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
              beginRemoveRows({}, first, last);
          });
  connect(proxy, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
    if (!parent.isValid())
      endRemoveRows();
  });
  connect(proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, &filenames_list_model::layoutAboutToBeChanged);
  connect(proxy, &QAbstractItemModel::layoutChanged, this, &filenames_list_model::layoutChanged);
  connect(proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(proxy, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
}

int filenames_list_model::rowCount(const QModelIndex& parent) const
{
  // With no proxy, or for a child index, the table has no rows.
  return proxy && !parent.isValid() ? proxy->rowCount() : 0;
}

int filenames_list_model::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 2;
}

QString filenames_list_model::path_at(int row) const
{
  return proxy ? proxy->index(row, 0).data().toString() : QString();
}

namespace
{
// Room for the tip's frame and margins on the screen under the pointer.
int tool_tip_width()
{
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  // At least 100 pixels are kept, and with no screen at all the width is 600. A screen with 1920
  // available pixels gives 1880.
  return screen ? std::max(100, screen->availableGeometry().width() - 40) : 600;
}
}

QVariant filenames_list_model::data(const QModelIndex& index, int role) const
{
  // Only the display, user and tool-tip roles are served. Rows past the proxy's end and columns
  // beyond 1 give an empty variant.
  if (!index.isValid() || index.row() >= rowCount() || index.column() > 1 ||
      (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::ToolTipRole))
    return {};
  const QString path = path_at(index.row());
  // lastIndexOf returns -1 when there is no "/", so the whole path becomes the name.
  const QString file_name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); // as QFileInfo::fileName
  // Column 1 composes the new name anew on each call, through the shared pass.
  const QString name = index.column() == 0 ? file_name : rename_filename(file_name, path, index.row());
  if (role == Qt::DisplayRole)
    return name;
  // The whole name of a cut cell.
  if (role == Qt::ToolTipRole)
    return name_tool_tip(name, QFontMetrics(QToolTip::font()), tool_tip_width());
  // The user role gives the path the file would have: its folder plus the cell's name, which in
  // column 1 is the new name.
  return QString(QFileInfo(path).absolutePath() + QDir::separator() + name);
}

// Escaped, so a name is never read as rich text; kept preformatted, so its blanks stay as
// they are. Breaks go between characters (graphemes), also inside a run without blanks.
QString filenames_list_model::name_tool_tip(const QString& name, const QFontMetrics& metrics, int width)
{
  QString wrapped;
  int line_start = 0;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  // toNextBoundary returns -1 after the last grapheme, which ends the loop.
  for (int start = 0, end = graphemes.toNextBoundary(); end != -1; start = end, end = graphemes.toNextBoundary()) {
    const QString piece = name.mid(start, end - start);
    // A piece holding a line break is copied through unmeasured and starts a new line.
    if (piece.contains(QLatin1Char('\n'))) {
      wrapped += piece;
      line_start = wrapped.size();
      continue;
    }
    // A break is added only when the line already holds something, so a grapheme wider than the
    // limit still gets its own line without an empty line before it. Example: if "abc" measures 90
    // and "abcd" 105 against a width of 100, a break goes before "d".
    if (wrapped.size() > line_start && metrics.horizontalAdvance(wrapped.mid(line_start) + piece) > width) {
      wrapped += QLatin1Char('\n');
      line_start = wrapped.size();
    }
    wrapped += piece;
  }
  return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(wrapped.toHtmlEscaped());
}

void filenames_list_model::set_renaming_options(const presets_model::preset_type& options)
{
  beginResetModel();
  // The pass is dropped inside the reset, so the next data() call builds a composer from the new
  // options.
  end_pass();
  renaming_options = options;
  endResetModel();
}

QString filenames_list_model::rename_filename(const QString& file_name, QString path, int row) const
{
  return current_pass().composer.compose(file_name, path, row);
}

QString filenames_list_model::new_name_problem(const QString& name)
{
  // The checks run in order and only the first problem found is reported; "a/.." is reported as
  // holding a "/".
  if (name.isEmpty())
    return tr("The new name is empty.");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return tr("The new name \"%1\" is not a file name.").arg(name);
  if (name.contains(QLatin1Char('/')))
    return tr("The new name holds a \"/\".");
  if (name.contains(QChar(0)))
    return tr("The new name holds a NUL character.");
  return {};
}

QList<filenames_list_model::invalid_name> filenames_list_model::invalid_new_names() const
{
  QList<invalid_name> invalid;
  const name_composer& composer = current_pass().composer;
  // Each row is composed directly, and one pass serves the whole loop.
  for (int row = 0; row < rowCount(); ++row) {
    const QString path = path_at(row);
    const QString problem = new_name_problem(composer.compose(QFileInfo(path).fileName(), path, row));
    if (!problem.isEmpty())
      invalid.append({row, problem});
  }
  return invalid;
}

QString filenames_list_model::fixup_dot_comma(const QString& text, const QString& key) const
{
  // A missing setting counts as false.
  return name_composer::fixup_dot_comma(text, settings.value(key, false).toBool());
}

QString filenames_list_model::cut_exif_number_to_decimal_places(const QString& text, bool remove_trailing_zeros) const
{
  // A fresh format reads the metadata keys straight from the settings, apart from the cached pass,
  // so it reflects the settings as they are now.
  name_format_settings format;
  format.read_metadata_keys(settings);
  return name_composer::cut_to_decimal_places(text, format.decimal_digits, remove_trailing_zeros);
}

QString filenames_list_model::sanitize_exif(QString text) const
{
  // As above, the replacement is read fresh from the settings and not from the cached pass.
  name_format_settings format;
  format.read_replacement(settings);
  return name_composer::sanitize(text, format.replace_invalid_with);
}
