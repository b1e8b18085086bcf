/*
 * Builds the dark About dialog from top to bottom in its constructor: a fixed-height header with a
 * centred logo, a grid with the version and web-site rows, the credits line, and a notice line
 * with the UTC year and the build revision. The size is fixed only once the whole layout exists.
 * The credits line runs show_3rdparty_libs, which default_3rdparty_libs fills with a lambda that
 * builds and runs a credits dialog. exec_centered_on places the dialog and runs it
 * application-modal.
 */
#include "orv/dialog_about.h"

#include "orv/dialog_3rd_part_lib_info.h"
#include "orv/git_version.h"
#include "orv/global_storage.h"
#include "orv/label.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QStringBuilder>

namespace
{
// Loaded once per process from the path stored under "image_logo" at that moment.
const QImage& logo_image(const std::string& path)
{
  // A path that does not load gives a null image; its empty size makes logo_size return width 0.
  static const QImage image(QString::fromStdString(path));
  return image;
}

QLabel* caption(const QString& text, const QFont& font)
{
  auto* label = new QLabel(text);
  label->setFont(font);
  return label;
}

// The build's revision, not the application version shown in the version row.
QString version_text()
{
  return QString::fromStdString(git_version::version());
}
}

namespace orv
{
dialog_about::dialog_about(QWidget* parent, bool, const QString& header_style, int header_height, int logo_margin)
  : QDialog(parent), main_layout(new QVBoxLayout)
{
  setFont(QFont(QStringLiteral("FreeSans"), 12));
  QFont caption_font(QStringLiteral("FreeSansBold"), 14);
  caption_font.setBold(true);
  setObjectName(QStringLiteral("dialog_about"));
  setStyleSheet(QStringLiteral("#dialog_about{ background-color:rgb(47,47,47); }*{ color:rgb(198,213,210); }"));
  setWindowTitle(tr("About"));
  setWindowFlags(windowFlags()
                 & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
  main_layout->setContentsMargins(0, 0, 0, 0);
  setLayout(main_layout);
  main_layout->addWidget(make_header(header_style, header_height, logo_margin));
  add_info_rows(caption_font);
  main_layout->addSpacing(20);
  add_credits_line();
  main_layout->addWidget(new QLabel(notice_line(QDateTime::currentDateTimeUtc())), 0, Qt::AlignCenter);
  // The width is 1.2 times the hint, for example 480 for a hint of 400, while the height is
  // exactly the hint.
  setFixedHeight(sizeHint().height());
  setFixedWidth(int(sizeHint().width() * 1.2));
}

QWidget* dialog_about::make_header(const QString& style, int height, int logo_margin)
{
  auto* header = new QWidget;
  header->setFixedHeight(height);
  header->setObjectName(QStringLiteral("logobg"));
  header->setStyleSheet(style);
  // The reference names the static in logo_image, so it lives for the whole process; the paint
  // lambda below keeps it.
  const QImage& logo =
      logo_image(global_storage<std::string, std::string>::get("image_logo", ":/images/logo.png"));
  auto* logo_label = new label(QString());
  logo_label->setObjectName(QStringLiteral("logo"));
  // Keeps any background that header_style sets from also painting under the logo.
  logo_label->setStyleSheet(QStringLiteral("background-image:none; background-color:none;"));
  logo_label->setFixedSize(logo_size(logo.size(), height, logo_margin));
  logo_label->custom_paint = [logo_label, &logo](QPainter& painter) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(logo_label->rect(), logo);
  };
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch();
  row->addWidget(logo_label);
  row->addStretch();
  return header;
}

void dialog_about::add_info_rows(const QFont& caption_font)
{
  auto* grid = new QGridLayout;
  grid->setContentsMargins(20, 0, 20, 0);
  grid->addWidget(caption(tr("Version:"), caption_font), 0, 0);
  // Shows applicationVersion followed by " - 64 Bit". The 64 is a constant and is not measured.
  grid->addWidget(new QLabel(QCoreApplication::applicationVersion() % QStringLiteral(" - %1 Bit").arg(64)), 0, 1,
                  Qt::AlignLeft);
  grid->addWidget(caption(tr("Webseite:"), caption_font), 1, 0);
  auto* site = new QLabel(
      QStringLiteral("<a style=\"color:#728a84;\" href=\"https://quorvane.example\">quorvane.example</a>"));
  site->setTextFormat(Qt::RichText);
  site->setOpenExternalLinks(true);
  grid->addWidget(site, 1, 1);
  // Stretch factor 1 lets the grid take the extra vertical space.
  main_layout->addLayout(grid, 1);
}

void dialog_about::add_credits_line()
{
  auto* credits = new clickable_label(tr("Click here for 3rd party library information"), true);
  connect(credits, &clickable_label::clicked, this, [this]() {
    // An empty function makes a click do nothing.
    if (show_3rdparty_libs)
      show_3rdparty_libs(this);
  });
  main_layout->addWidget(credits, 0, Qt::AlignCenter);
}

// Example: header 100 and margin 20 give h = 80; a 200x100 logo (ratio 2) gives 160x80. When h *
// ratio would pass 999999, the width is capped at 999999 and the height scaled by the ratio: h =
// 80 with ratio 100000 gives 999999x9. An empty logo, or h <= 0, gives width 0 and height max(h,
// 0).
QSize dialog_about::logo_size(const QSize& logo, int header_height, int logo_margin)
{
  const int h = header_height - logo_margin;
  if (logo.isEmpty() || h <= 0)
    return QSize(0, qMax(h, 0));
  const double ratio = double(logo.width()) / logo.height();
  if (ratio <= 999999.0 / h)
    return QSize(int(h * ratio), h);
  return QSize(999999, int(999999 / ratio));
}

QString dialog_about::notice_line(const QDateTime& now)
{
  // Converting to UTC first makes a local time just past New Year in another zone still give the
  // UTC year.
  return tr("© %1 Quorvane. All rights reserved.").arg(now.toUTC().date().year()) % QStringLiteral(" (")
      % version_text() % QStringLiteral(")");
}

int dialog_about::exec_centered_on(QWidget* widget)
{
  QRect frame = geometry();
  const QRect target = widget->geometry();
  // QRect's right() is left + width - 1, so this centres within a pixel. Example: a target
  // spanning 0..999 has centre 499; a frame 400 wide (right - left = 399) is moved to left 499 -
  // 199 = 300.
  frame.moveTo((target.left() + target.right()) / 2 - (frame.right() - frame.left()) / 2,
               (target.top() + target.bottom()) / 2 - (frame.bottom() - frame.top()) / 2);
  // The move is applied only when the whole frame lies on the primary screen; otherwise the dialog
  // keeps its position.
  if (QGuiApplication::primaryScreen()->geometry().contains(frame))
    setGeometry(frame);
  setWindowModality(Qt::ApplicationModal);
  return exec();
}

void dialog_about::default_3rdparty_libs(bool exiftool, bool image_libraries)
{
  // The flags are captured by value. Each click builds a new credits dialog, owned by the About
  // dialog through its parent, so it lasts until the About dialog is destroyed.
  show_3rdparty_libs = [exiftool, image_libraries](QWidget* parent) {
    auto* dialog = new dialog_3rd_part_lib_info(parent);
    if (exiftool)
      dialog->add_entry({QStringLiteral("Exiftool"),
                         tr("This software uses ExifTool by Phil Harvey.\n"
                            "See https://exiftool.org for details."),
                         QString()});
    if (image_libraries) {
      dialog->add_entry({QStringLiteral("FreeImage"),
                         tr("This software uses the FreeImage open source image library.\n"
                            "See https://freeimage.sourceforge.io for details.\n"
                            "FreeImage is used under the FIPL, version 1.0."),
                         QString()});
      dialog->add_entry({QStringLiteral("Little CMS"),
                         tr("This software uses the Little CMS open source color management library.\n"
                            "See https://www.littlecms.com for details."),
                         QString()});
    }
    // exec blocks until the credits dialog is closed.
    dialog->exec();
  };
}
}
