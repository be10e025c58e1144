/*
 * Follows bracketed-paste markers across reads by shifting each byte into a six-byte window and
 * comparing that window with the start and end markers.
 */
#include "platform/posix/paste_markers.h"

namespace anykey {
namespace {

constexpr uint64_t SixBytes = 0xffffffffffffULL;
constexpr uint64_t PasteStart = 0x1b5b3230307eULL;  // ESC [ 2 0 0 ~
constexpr uint64_t PasteEnd = 0x1b5b3230317eULL;    // ESC [ 2 0 1 ~

}  // namespace

void PasteMarkers::See(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The mask drops bytes older than six, and the window lives on between calls, so a marker
    // split across two reads still matches.
    last = (last << 8 | bytes[i]) & SixBytes;
    if (last == PasteStart || last == PasteEnd) {
      open = last == PasteStart;
    }
  }
}

}  // namespace anykey
