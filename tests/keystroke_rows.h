// The key table: what keyboards and terminals send for a key, and a few
// keys hit together. The terminal suite types rows a byte at a time, as one
// burst; the fuzz test starts from them.
#pragma once

#include <string_view>

struct KeystrokeRow {
  const char* name;
  std::string_view bytes;
};

inline constexpr KeystrokeRow KeystrokeRows[] = {
    {"a key", "k"},
    {"two keys", "ab"},
    {"a lone Escape, perhaps a sequence's start", "\x1b"},
    {"Alt+Esc", "\x1b\x1b"},
    {"Alt+Up", "\x1b\x1b[A"},
    {"Escape, then a key", "\x1b\x1bx"},
    {"an arrow", "\x1b[A"},
    {"an arrow and a key", "\x1b[Ax"},
    {"F5, its end still coming", "\x1b[15"},
    {"the Linux console's F1", "\x1b[[A"},
    {"an X10 mouse report", "\x1b[M !!"},
    {"an X10 mouse report cut short", "\x1b[M !"},
    {"Alt with a UTF-8 character", "\x1b\xc3\xa9"},
    {"a character cut short", "\xe2\x82"},
    {"e and a combining accent", "e\xcc\x81"},
    {"a thumb with a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"},
    {"a flag", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"},
    {"two flags", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"},
    {"a family joined", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
    {"a joiner at the end", "\xf0\x9f\x91\xa8\xe2\x80\x8d"},
    {"a bracketed paste's start marker alone", "\x1b[200~"},
    {"a whole bracketed paste", "\x1b[200~x\x1b[201~"},
};
