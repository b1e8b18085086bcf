/*
 * Rejects any text holding one of a fixed list of characters and deletes them on fixup. The list
 * is built once in the constructor, and its order decides whose position validate reports.
 */
#include "file_name_validator.h"

file_name_validator::file_name_validator(QObject* parent)
    : QValidator(parent),
      forbidden_characters{QChar(0x2F), QChar(0x3A), QChar(0x5C), QChar(0x2A), QChar(0x3F),
                           QChar(0x22), QChar(0x3C), QChar(0x3E), QChar(0x7C)}
{
}

QValidator::State file_name_validator::validate(QString& input, int& pos) const
{
  for (const QChar c : forbidden_characters) {
    const int index = input.indexOf(c);
    if (index != -1) {
      pos = index;
      return Invalid;
    }
  }
  return Acceptable;
}

void file_name_validator::fixup(QString& input) const
{
  for (const QChar c : forbidden_characters)
    input.remove(c);
}
