// A bracketed paste in the bytes a terminal sends: while an application has
// asked for them (ESC [ ? 2004 h), a terminal sends a paste between
// ESC [ 200 ~ and ESC [ 201 ~, however slowly the paste itself arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace anykey {

// Follows the markers across the reads of a burst: open from a start
// marker to an end marker.
struct PasteMarkers {
  uint64_t last = 0;  // the last six bytes seen, the newest lowest
  bool open = false;
  void See(const unsigned char* bytes, size_t count);
};

}  // namespace anykey
