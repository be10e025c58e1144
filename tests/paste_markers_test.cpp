// A bracketed paste's markers, followed across the reads of a burst.
#include "platform/posix/paste_markers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PasteMarkers, FollowAPasteAcrossReads) {
  anykey::PasteMarkers markers;
  const std::string reads[] = {"\x1b[20", "0~text\x1b", "[201", "~"};
  const bool open[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    markers.See(reinterpret_cast<const unsigned char*>(reads[i].data()), reads[i].size());
    EXPECT_EQ(markers.open, open[i]) << "after read " << i;
  }
}

}  // namespace
