// The paste markers, fed any bytes under the sanitizers. Besides no fault:
// they end in the same state however the bytes are cut into reads. The
// first run writes the key table's rows into the corpus folder as seeds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>

#include "keystroke_rows.h"
#include "platform/posix/paste_markers.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* corpus = (*argv)[*argc - 1];
  for (size_t row = 0; *argc > 1 && corpus[0] != '-' && row < std::size(KeystrokeRows); ++row) {
    const std::string path = std::string(corpus) + "/row" + std::to_string(row);
    FILE* seed = fopen(path.c_str(), "wb");
    if (seed == nullptr) break;
    fwrite(KeystrokeRows[row].bytes.data(), 1, KeystrokeRows[row].bytes.size(), seed);
    fclose(seed);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As the discard reads: up to 256 bytes at a time.
  unsigned char bytes[256];
  const size_t count = size < sizeof bytes ? size : sizeof bytes;
  memcpy(bytes, data, count);
  anykey::PasteMarkers whole;
  whole.See(bytes, count);
  // Reads of 1 to 4 bytes, their lengths taken from the bytes themselves.
  anykey::PasteMarkers pieces;
  for (size_t at = 0, length = 0; at < count; at += length) {
    length = 1 + (bytes[at] + at) % 4;
    length = length < count - at ? length : count - at;
    pieces.See(bytes + at, length);
  }
  if (pieces.open != whole.open || pieces.last != whole.last) abort();
  return 0;
}
