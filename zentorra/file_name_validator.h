#pragma once
#include <QList>
#include <QValidator>

// Keeps the characters that no file name may hold (on any of the supported systems)
// out of a text field.
class file_name_validator : public QValidator
{
  Q_OBJECT
public:
  explicit file_name_validator(QObject* parent = nullptr);

  // Invalid, with pos at the first occurrence of the first forbidden character in list
  // order; Acceptable otherwise. Never Intermediate.
  State validate(QString& input, int& pos) const override;
  // Removes every forbidden character.
  void fixup(QString& input) const override;

private:
  QList<QChar> forbidden_characters;
};
