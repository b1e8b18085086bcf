/*
 * Removes every U+009C from a text so that Qt shows it whole.
 */
#include "orv/text_variants.h"

namespace orv
{
QString without_variant_separators(QString text)
{
  return text.remove(QChar(0x9c));
}
}
