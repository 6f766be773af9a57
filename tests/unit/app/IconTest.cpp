// The icon file: the 766-byte layout, the standard palette, and the picture it carries.
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::uint8_t> IconBytes() {
  std::ifstream file(VESPERON_ICON_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Little-endian: the loop starts at the last byte and shifts each earlier byte in below it, so the
// bytes 16 00 00 00 with size 4 give 22.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

struct Field {
  const char* name;
  std::size_t offset;
  int size;
  std::uint32_t value;
};

// Six header bytes and one 16-byte directory entry put the bitmap header at 22. Its height of 64
// covers the colour rows and the mask rows. 640 is 32 rows of 16 colour bytes (512) plus 32 rows
// of 4 mask bytes (128). So 744 = 40 + 64 palette bytes + 640, and the file is 22 + 744 = 766
// bytes.
const Field kLayout[] = {
    {"reserved", 0, 2, 0},        {"type icon", 2, 2, 1},
    {"image count", 4, 2, 1},     {"width", 6, 1, 32},
    {"height", 7, 1, 32},         {"colour count", 8, 1, 16},
    {"entry reserved", 9, 1, 0},  {"planes", 10, 2, 0},
    {"bits per pixel", 12, 2, 0}, {"bytes in image", 14, 4, 744},
    {"image offset", 18, 4, 22},  {"header size", 22, 4, 40},
    {"bitmap width", 26, 4, 32},  {"bitmap height", 30, 4, 64},
    {"bitmap planes", 34, 2, 1},  {"bitmap bits", 36, 2, 4},
    {"compression", 38, 4, 0},    {"image size", 42, 4, 640},
    {"x resolution", 46, 4, 0},   {"y resolution", 50, 4, 0},
    {"colours used", 54, 4, 0},   {"colours important", 58, 4, 0},
};

TEST(IconFileTest, HasTheLayout) {
  const auto bytes = IconBytes();
  ASSERT_EQ(bytes.size(), 766u);
  for (const Field& f : kLayout) EXPECT_EQ(Le(bytes, f.offset, f.size), f.value) << f.name;
}

TEST(IconFileTest, CarriesTheStandardPalette) {
  const std::uint8_t rgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                   {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                   {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                   {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  const auto bytes = IconBytes();
  ASSERT_EQ(bytes.size(), 766u);
  for (std::size_t i = 0; i < 16; ++i) {
    // The palette follows the 40-byte header at 62, with four bytes per colour in blue, green,
    // red, zero order.
    const std::size_t at = 62 + 4 * i;
    EXPECT_EQ(bytes[at], rgb[i][2]) << "blue of " << i;
    EXPECT_EQ(bytes[at + 1], rgb[i][1]) << "green of " << i;
    EXPECT_EQ(bytes[at + 2], rgb[i][0]) << "red of " << i;
    EXPECT_EQ(bytes[at + 3], 0) << "zero byte of " << i;
  }
}

// Transparent pixels carry colour 0 under a set mask bit; the corners are transparent.
TEST(IconFileTest, MaskMarksTheTransparentBackground) {
  const auto bytes = IconBytes();
  ASSERT_EQ(bytes.size(), 766u);
  const auto maskBit = [&](int x, int y) {  // y counted from the top row
    // The mask starts at 638 = 126 + 512. Rows are stored bottom-up, so top row y is stored row 31
    // - y, and the leftmost of each byte's eight pixels is its high bit.
    const std::size_t row = 638 + 4 * static_cast<std::size_t>(31 - y);
    return (bytes[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
  };
  const auto colour = [&](int x, int y) {
    // Colour rows start at 126 = 62 + 64, 16 bytes each, with two 4-bit pixels per byte and the
    // even x in the high nibble.
    const std::uint8_t b =
        bytes[126 + 16 * static_cast<std::size_t>(31 - y) + static_cast<std::size_t>(x / 2)];
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
  };
  int transparent = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (maskBit(x, y) != 0) {
        ++transparent;
        EXPECT_EQ(colour(x, y), 0) << x << "," << y;
      }
  // Some pixels, but not all 1024, are transparent.
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, 32 * 32);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(maskBit(x, y), 1);
}

// The picture as the program sees it through its resource: a white dial ringed in red and black
// on a transparent background.
TEST(IconFileTest, ResourceShowsTheClock) {
  const QImage image =
      QImage(QStringLiteral(":/vesperon.ico")).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(image.pixel(10, 12), qRgb(255, 255, 255));  // dial
  int red = 0, black = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (image.pixel(x, y) == qRgb(255, 0, 0)) ++red;
      if (image.pixel(x, y) == qRgb(0, 0, 0)) ++black;
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(black, 20);
}

}  // namespace
