#pragma once
// Linux file names are bytes and need not be UTF-8. Qt turns the bytes it cannot decode into
// U+FFFD, so such a file could be listed but never opened again. This codec keeps them.

namespace orv
{
// Makes the locale's text codec (used by QFile::encodeName/decodeName, directory listings
// and command-line arguments) decode each byte that is not part of valid UTF-8 as the lone
// surrogate U+DC00 + byte and encode such a surrogate back to that byte, so that every file
// name reads back as the same bytes. Valid UTF-8 decodes as before. Does nothing when the
// locale is not UTF-8. Call once, before file names are read.
void install_file_name_codec();
}
