// The status dialog drawn through GDI: pictures masked over the dialog
// background, blue markers at the table positions on the right picture,
// leader lines from the labels. The drawing is saved as a PNG too.
#include <cairo.h>

#include "statmon_test.h"

namespace {

constexpr COLORREF kFace = RGB(240, 240, 240);

class DrawTest : public StatmonTest {
 protected:
  void SetUp() override {
    StatmonTest::SetUp();
    SM_SetPictureFolder(STATMON_PICTURES);
    SM_LoadPictures(&pictures_);
    ASSERT_NE(pictures_.upper, nullptr);
    ASSERT_NE(pictures_.lowerFault, nullptr);
    size_ = SM_DialogClientSize();
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size_.cx;
    bmi.bmiHeader.biHeight = -size_.cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bitmap_ = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    ASSERT_NE(bitmap_, nullptr);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH face = CreateSolidBrush(kFace);
    RECT all = {0, 0, size_.cx, size_.cy};
    FillRect(dc_, &all, face);
    DeleteObject(face);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    SM_FreePictures(&pictures_);
    StatmonTest::TearDown();
  }

  COLORREF Pixel(int x, int y) const {
    const int stride = (size_.cx * 3 + 3) & ~3;
    const BYTE* p = static_cast<const BYTE*>(bits_) + y * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  }
  bool SavePng(const std::string& path) const {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size_.cx, size_.cy);
    for (int y = 0; y < size_.cy; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                              y * cairo_image_surface_get_stride(image));
      for (int x = 0; x < size_.cx; ++x) {
        COLORREF c = Pixel(x, y);
        row[x] = static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
      }
    }
    cairo_surface_mark_dirty(image);
    bool ok = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return ok;
  }

  SM_Pictures pictures_ = {};
  SIZE size_ = {};
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(DrawTest, MarkersSitOnTheSpotsOfTheirPicture) {
  const DWORD codes[SM_MAX_CODES] = {265, 257, 5, 33};
  SM_DialogContent content;
  SM_BuildDialogContent(codes, u"", size_.cx, size_.cy, &content);
  SM_DrawDialog(dc_, size_.cx, size_.cy, content, pictures_, true);
  const std::string png = root_ + "/status_dialog.png";
  ASSERT_TRUE(SavePng(png));
  cairo_surface_t* back = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(back), size_.cx);
  cairo_surface_destroy(back);
  // STATMON_DRAW_OUTPUT=file.png keeps a copy to look at.
  if (const char* keep = getenv("STATMON_DRAW_OUTPUT")) {
    EXPECT_TRUE(SavePng(keep));
  }

  const int a = content.pictureX;
  int markers = 0;
  for (int i = 0; i < content.count; ++i) {
    const SM_Label& label = content.labels[i];
    const ErrorSpot& spot = ErrorSpotTable[label.row];
    SCOPED_TRACE(spot.code);
    // The frame around the label.
    EXPECT_EQ(Pixel(label.rect.left - 1, label.rect.top - 1), RGB(0, 0, 255));
    if (!label.hasLine) continue;
    ++markers;
    const bool lower = spot.picture == 1 || spot.picture == 3;
    const int top = lower ? content.lowerTop : content.upperTop;
    // The marker's middle is the table position on its own picture ...
    const int x = a + static_cast<int>(spot.x) + 4, y = top + static_cast<int>(spot.y) + 4;
    EXPECT_EQ(Pixel(x, y), RGB(0, 0, 255));
    EXPECT_EQ(Pixel(x + 2, y + 2), RGB(0, 0, 255));
    EXPECT_GE(y, top);
    EXPECT_LT(y, top + SM_PICTURE_SIZE);
    // ... and the line reaches it along the marker's row from the picture's edge.
    const int edge = label.id < IDC_LABEL_RIGHT ? a : a + SM_PICTURE_SIZE;
    EXPECT_EQ(Pixel((edge + x) / 2, y), RGB(0, 0, 255));
    // Just above and below the row the picture shows, not the line.
    EXPECT_NE(Pixel((edge + x) / 2, y - 6), RGB(0, 0, 255));
  }
  EXPECT_EQ(markers, 4);

  // Masks: the dialog background shows in the corners of the picture
  // squares; the printer body shows in their middle.
  EXPECT_EQ(Pixel(a + 2, content.upperTop + 2), kFace);
  EXPECT_EQ(Pixel(a + 167, content.lowerTop + 167), kFace);
  EXPECT_NE(Pixel(a + 85, content.upperTop + 95), kFace);
  // 257 sits on the lower picture: the lower picture is the fault picture,
  // with its rear cover coloured.
  EXPECT_TRUE(content.lowerFault);
  EXPECT_EQ(Pixel(a + 33, content.lowerTop + 70), RGB(0xF4, 0xC0, 0xA0));
}

TEST_F(DrawTest, NoFaultOnTheLowerPictureDrawsItPlain) {
  const DWORD codes[SM_MAX_CODES] = {261};
  SM_DialogContent content;
  SM_BuildDialogContent(codes, u"", size_.cx, size_.cy, &content);
  SM_DrawDialog(dc_, size_.cx, size_.cy, content, pictures_, false);
  EXPECT_FALSE(content.lowerFault);
  EXPECT_EQ(Pixel(content.pictureX + 33, content.lowerTop + 70), RGB(0xD0, 0xD0, 0xD0));
  // One marker, on the upper picture.
  EXPECT_EQ(Pixel(content.pictureX + 94 + 4, content.upperTop + 41 + 4), RGB(0, 0, 255));
}

TEST_F(DrawTest, MissingPicturesAreSkipped) {
  SM_FreePictures(&pictures_);
  SM_SetPictureFolder("/nonexistent");
  SM_LoadPictures(&pictures_);
  EXPECT_EQ(pictures_.upper, nullptr);
  const DWORD codes[SM_MAX_CODES] = {5};
  SM_DialogContent content;
  SM_BuildDialogContent(codes, u"", size_.cx, size_.cy, &content);
  SM_DrawDialog(dc_, size_.cx, size_.cy, content, pictures_, true);
  EXPECT_EQ(Pixel(content.pictureX + 92 + 4, content.upperTop + 101 + 4), RGB(0, 0, 255));
  SM_DrawDialog(nullptr, size_.cx, size_.cy, content, pictures_, true);
}

}  // namespace
