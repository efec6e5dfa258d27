#pragma once
// The legacy classifier's table of ambiguous characters, left unloaded (see
// tesseract_legacy_ambiguities.cpp). Linked into the module and into the
// programs that link the services themselves, never into the services'
// static library, whose symbols the module keeps to itself.

namespace kiv::text_recognition {

// Counts a pack whose table was left unloaded.
void note_universal_ambiguities_skipped();

// How many packs loaded so far in this process left the table unloaded.
long universal_ambiguities_skipped();

}  // namespace kiv::text_recognition
