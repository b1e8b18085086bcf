#pragma once
#include "presets_model.h"

// The stored layout of one preset: name, block list, pair list, in Qt's standard encodings.
// The stream's version decides the variant header (user type id and null flag), so the same
// code serves preset files (version 17) and the old values in the settings (version 4.0).

void write_preset(QDataStream& out, const presets_model::preset_type& preset);

// Reads with bounds: every count and length is checked against the bytes left, and a block
// value is accepted only as a text, an int sub-code or a counter pair. On any other content
// the lists come back empty, the stream reports corrupt data, and false is returned.
bool read_preset(QDataStream& in, presets_model::preset_type& preset);
