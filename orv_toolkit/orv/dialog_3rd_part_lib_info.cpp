/*
 * Builds the library-credits dialog. The constructor styles it and adds an introduction naming the
 * application and a Qt entry. Each add_entry then appends a block of name, text and optional
 * licence box to main_layout, below what is already there. exec fixes the size from the size hint
 * when it runs, so entries added before exec count in that size.
 */
#include "orv/dialog_3rd_part_lib_info.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{
QString licence_text(const QString& path)
{
  QFile file(path);
  // A failed open becomes the shown text, so the dialog still opens and names the path that
  // failed.
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("Could not open license text resource at ") + path;
  // Only the pointer is passed, so decoding as UTF-8 stops at the first NUL byte.
  return QString::fromUtf8(file.readAll().constData());
}

QLabel* styled_label(const QString& text, const QString& style)
{
  auto* label = new QLabel(text);
  label->setStyleSheet(style);
  return label;
}
}

namespace orv
{
dialog_3rd_part_lib_info::dialog_3rd_part_lib_info(QWidget* parent) : QDialog(parent), main_layout(new QVBoxLayout)
{
  setWindowTitle(tr("About 3rd party libraries"));
  setStyleSheet(QStringLiteral("QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}"));
  main_layout->setContentsMargins(20, 10, 20, 10);
  main_layout->setSpacing(10);
  setLayout(main_layout);
  main_layout->addWidget(
      styled_label(tr("%1 uses the following open source and/or 3rd party libraries:").arg(QGuiApplication::applicationDisplayName()),
                   QStringLiteral("font-size:16px;")));
  // QT_VERSION_STR is the version of the Qt headers at build time. An empty licence path means
  // this entry gets no licence box.
  add_entry({QStringLiteral("Qt ") + QStringLiteral(QT_VERSION_STR),
             tr("This software dynamically links to Qt which is licensed under the LGPL license.\n"
                "The source code of the Qt SDK can be found at https://download.qt.io."),
             QString()});
}

QLayout* dialog_3rd_part_lib_info::create_entry_layout(const library_entry& entry)
{
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(styled_label(entry.name, QStringLiteral("font-size:14px; font-weight:bold;")));
  layout->addWidget(styled_label(entry.text, QStringLiteral("font-size:12px;")));
  // The read-only licence box is the only part of an entry that grows with the length of its text.
  if (!entry.licence_path.isEmpty()) {
    auto* licence = new QTextEdit;
    licence->setReadOnly(true);
    licence->setPlainText(licence_text(entry.licence_path));
    layout->addWidget(licence);
  }
  return layout;
}

void dialog_3rd_part_lib_info::add_entry(const library_entry& entry)
{
  main_layout->addLayout(create_entry_layout(entry));
}

int dialog_3rd_part_lib_info::exec()
{
  // The size hint is taken at each call, so it covers every entry added so far, and the user
  // cannot resize the dialog.
  setFixedSize(sizeHint());
  return QDialog::exec();
}
}
