// Drawing of the status dialog: the two printer pictures (masked so that
// the dialog background shows around them), the frames of the message
// labels, and the blue leader lines with a marker at each fault. Pictures
// are PNG files named by their resource id.
#include <cairo.h>
#include <string.h>
#include <unistd.h>

#include "dbglog.h"
#include "statmon_ui.h"

namespace {

// Set by SM_SetPictureFolder; while it is empty, SM_PictureFolder falls back to a folder next to
// the executable.
std::string g_PictureFolder;

// Fills the panel, the label interiors, the group caption and the buttons. It is also the panel's
// pen colour, so the panel shows no border.
const COLORREF kButtonFace = RGB(240, 240, 240);
const COLORREF kBlue = RGB(0, 0, 255);

// Draws one picture stretched into a square: the square takes the colour of
// the dialog pixel (1, 1), the mask is combined with AND, the picture with XOR.
void DrawMasked(HDC dc, int x, int y, HBITMAP picture, HBITMAP mask) {
  // If the picture or its mask failed to load, the square is left untouched, not even filled.
  if (!picture || !mask) return;
  HBRUSH background = CreateSolidBrush(GetPixel(dc, 1, 1));
  RECT square = {x, y, x + SM_PICTURE_SIZE, y + SM_PICTURE_SIZE};
  // The square is filled first so that the AND and XOR below act on one flat colour, not on
  // whatever was drawn there before.
  FillRect(dc, &square, background);
  DeleteObject(background);

  HDC memory = CreateCompatibleDC(dc);
  BITMAP info;
  // Mask and picture are each stretched from their own size, so they need not share dimensions.
  GetObjectW(mask, sizeof(info), &info);
  HGDIOBJ old = SelectObject(memory, mask);
  // Where the mask is white, the AND keeps the background. Where it is black, the square turns
  // black and the XOR then puts the picture's colour there. A picture pixel that is black under a
  // white mask leaves the background as it was.
  StretchBlt(dc, x, y, SM_PICTURE_SIZE, SM_PICTURE_SIZE, memory, 0, 0, info.bmWidth, info.bmHeight, SRCAND);
  GetObjectW(picture, sizeof(info), &info);
  SelectObject(memory, picture);
  StretchBlt(dc, x, y, SM_PICTURE_SIZE, SM_PICTURE_SIZE, memory, 0, 0, info.bmWidth, info.bmHeight, SRCINVERT);
  // The original bitmap is selected back before DeleteDC, so the memory DC no longer holds the
  // picture.
  SelectObject(memory, old);
  DeleteDC(memory);
}

// Text broken into lines that fit the width, drawn from the top left.
void DrawWrappedText(HDC dc, const std::u16string& text, const RECT& rect) {
  std::u16string line, word;
  int y = rect.top;
  SIZE size;
  auto flush = [&](const std::u16string& out) {
    // A line is drawn only while at least 12 pixels remain above the bottom. Later lines are
    // dropped, but the loop still consumes the text. The line height is measured on "Ag" after
    // each drawn line.
    if (y + 12 > rect.bottom) return;
    TextOutW(dc, rect.left, y, out.c_str(), static_cast<int>(out.size()));
    GetTextExtentPoint32W(dc, u"Ag", 2, &size);
    y += size.cy;
  };
  size_t pos = 0;
  // Using <= gives one more pass after a trailing space, which yields an empty last word. For "ab
  // cd" the first pass takes "ab" and the second "cd", leaving pos at 6, which ends the loop.
  while (pos <= text.size()) {
    size_t space = text.find(u' ', pos);
    if (space == std::u16string::npos) space = text.size();
    word = text.substr(pos, space - pos);
    pos = space + 1;
    std::u16string candidate = line.empty() ? word : line + u" " + word;
    GetTextExtentPoint32W(dc, candidate.c_str(), static_cast<int>(candidate.size()), &size);
    // A word that is wider than the rect on its own is still placed on its own line, because an
    // empty line never breaks.
    if (size.cx > rect.right - rect.left && !line.empty()) {
      flush(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) flush(line);
}

void DrawButton(HDC dc, const RECT& rect, const std::u16string& text) {
  Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  SIZE size;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // For a rect from x 100 to 190 and text 40 pixels wide, the text starts at (290 - 40) / 2 = 125,
  // leaving 25 pixels on each side.
  TextOutW(dc, (rect.left + rect.right - size.cx) / 2, (rect.top + rect.bottom - size.cy) / 2, text.c_str(),
           static_cast<int>(text.size()));
}

// The dialog's own controls, for a rendering without a window system: the
// group box, the buttons and the label texts.
void DrawControls(HDC dc, const SM_DialogContent& content) {
  HFONT font = CreateFontW(-13, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  HPEN grey = CreatePen(PS_SOLID, 1, RGB(160, 160, 160));
  HGDIOBJ oldPen = SelectObject(dc, grey);
  // The null brush keeps the group box hollow. The buttons are filled with the face brush selected
  // later.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));

  // With the default 8 x 16 base units this is left 10, width (330 * 8 + 2) / 4 = 660 and height
  // (229 * 16 + 4) / 8 = 458 pixels.
  RECT group = SM_DialogUnitsToPixels(5, 0, 330, 229);
  // The frame starts 8 pixels down so that its top edge runs through the caption text.
  Rectangle(dc, group.left, group.top + 8, group.right, group.bottom);
  SIZE size;
  GetTextExtentPoint32W(dc, content.group.c_str(), static_cast<int>(content.group.size()), &size);
  RECT caption = {group.left + 8, group.top, group.left + 12 + size.cx, group.top + size.cy};
  HBRUSH face = CreateSolidBrush(kButtonFace);
  // Blanking the caption area keeps the frame line from showing through the text.
  FillRect(dc, &caption, face);
  TextOutW(dc, group.left + 10, group.top, content.group.c_str(), static_cast<int>(content.group.size()));

  SelectObject(dc, face);
  DrawButton(dc, SM_DialogUnitsToPixels(285, 204, 45, 18), content.deleteText);
  if (content.showContinue) DrawButton(dc, SM_DialogUnitsToPixels(230, 204, 45, 18), content.continueText);
  for (int i = 0; i < content.count; ++i) DrawWrappedText(dc, content.labels[i].text, content.labels[i].rect);

  // Each object is selected out before it is deleted, since a GDI object still selected into a DC
  // must not be deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  DeleteObject(face);
  DeleteObject(grey);
  DeleteObject(font);
}

}  // namespace

// A null folder is stored as empty, which restores the default folder next to the executable.
void SM_SetPictureFolder(const char* folder) { g_PictureFolder = folder ? folder : ""; }

std::string SM_PictureFolder(void) {
  if (!g_PictureFolder.empty()) return g_PictureFolder;
  char self[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "statmon_res";
  std::string path(self, static_cast<size_t>(n));
  // The name after the last slash is replaced, so /a/b/statmon gives /a/b/statmon_res. With no
  // slash, npos + 1 wraps to 0 and only the relative name remains.
  return path.substr(0, path.find_last_of('/') + 1) + "statmon_res";
}

HBITMAP SM_LoadPicture(int id) {
  std::string path = SM_PictureFolder() + "/" + std::to_string(id) + ".png";
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  // cairo reports failure with an error surface rather than null, and that surface still has to be
  // destroyed.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    DBG_Msg(DBG_ERROR, "LoadBitmap Fail");
    return nullptr;
  }
  // Flushing completes pending drawing before the pixel data is read directly.
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;  // top-down rows
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    const int stride = cairo_image_surface_get_stride(image);
    // DIB rows are padded to a multiple of 4 bytes: a width of 10 gives 30 bytes, rounded up to
    // 32.
    const int rowBytes = (width * 3 + 3) & ~3;
    const unsigned char* src = cairo_image_surface_get_data(image);
    auto* dst = static_cast<unsigned char*>(bits);
    for (int y = 0; y < height; ++y) {
      // Each source pixel is one native 32-bit word with alpha in the top byte. The low three
      // bytes go out as blue, green and red, and alpha is dropped.
      const uint32_t* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
      unsigned char* out = dst + static_cast<size_t>(y) * rowBytes;
      for (int x = 0; x < width; ++x) {
        // Pictures are opaque; a transparent pixel counts as black.
        out[3 * x + 0] = static_cast<unsigned char>(in[x] & 0xFF);
        out[3 * x + 1] = static_cast<unsigned char>((in[x] >> 8) & 0xFF);
        out[3 * x + 2] = static_cast<unsigned char>((in[x] >> 16) & 0xFF);
      }
    }
  } else {
    DBG_Msg(DBG_ERROR, "LoadBitmap Fail");
  }
  cairo_surface_destroy(image);
  return bitmap;
}

// A slot stays null when its file could not be loaded, and the drawing functions skip null
// pictures.
void SM_LoadPictures(SM_Pictures* pictures) {
  pictures->logo = SM_LoadPicture(IDB_LOGO);
  pictures->upper = SM_LoadPicture(IDB_UPPER);
  pictures->upperMask = SM_LoadPicture(IDB_UPPER_MASK);
  pictures->lower = SM_LoadPicture(IDB_LOWER);
  pictures->lowerMask = SM_LoadPicture(IDB_LOWER_MASK);
  pictures->lowerFault = SM_LoadPicture(IDB_LOWER_FAULT);
}

void SM_FreePictures(SM_Pictures* pictures) {
  for (HBITMAP bitmap : {pictures->logo, pictures->upper, pictures->upperMask, pictures->lower, pictures->lowerMask,
                         pictures->lowerFault})
    if (bitmap) DeleteObject(bitmap);
  // Zeroing leaves null handles, so later drawing or freeing does nothing with deleted bitmaps.
  memset(pictures, 0, sizeof(*pictures));
}

void SM_DrawLogo(HDC dc, const RECT& rect, const SM_Pictures& pictures) {
  if (!pictures.logo) return;
  BITMAP info;
  GetObjectW(pictures.logo, sizeof(info), &info);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, pictures.logo);
  StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0, 0, info.bmWidth,
             info.bmHeight, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void SM_DrawDialog(HDC dc, int cx, int cy, const SM_DialogContent& content, const SM_Pictures& pictures,
                   bool drawText) {
  if (!dc) {
    DBG_Msg(DBG_ERROR, "dialog dc is null!");
    return;
  }
  // The panel behind the pictures.
  HBRUSH face = CreateSolidBrush(kButtonFace);
  HPEN facePen = CreatePen(PS_SOLID, 1, kButtonFace);
  HGDIOBJ oldBrush = SelectObject(dc, face);
  HGDIOBJ oldPen = SelectObject(dc, facePen);
  Rectangle(dc, 20, 45, cx - 20, cy - 80);

  DrawMasked(dc, content.pictureX, content.upperTop, pictures.upper, pictures.upperMask);
  // The lower picture becomes its fault variant when SM_BuildDialogContent found an active spot on
  // picture 1. Both variants use the same mask.
  DrawMasked(dc, content.pictureX, content.lowerTop, content.lowerFault ? pictures.lowerFault : pictures.lower,
             pictures.lowerMask);

  HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
  HBRUSH blueBrush = CreateSolidBrush(kBlue);
  SelectObject(dc, blue);
  SelectObject(dc, blueBrush);
  for (int i = 0; i < content.count; ++i) {
    const SM_Label& label = content.labels[i];
    // The frame: a blue rectangle 2 pixels outside the label, which covers
    // the rest.
    Rectangle(dc, label.rect.left - 2, label.rect.top - 2, label.rect.right + 2, label.rect.bottom + 2);
    // Filling the interior with the face colour leaves only a 2-pixel blue border of the rectangle
    // drawn above.
    FillRect(dc, &label.rect, face);
    if (!label.hasLine) continue;
    // The leader runs from beside the label to the picture's near edge, then horizontally to the
    // fault, since line[1] and line[2] share a y.
    MoveToEx(dc, label.line[0].x, label.line[0].y, nullptr);
    LineTo(dc, label.line[1].x, label.line[1].y);
    LineTo(dc, label.line[2].x, label.line[2].y);
    // An 8 x 8 box with 8 x 8 corners makes the marker a filled blue dot.
    RoundRect(dc, label.marker.left, label.marker.top, label.marker.right, label.marker.bottom, 8, 8);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(blue);
  DeleteObject(blueBrush);
  DeleteObject(facePen);

  // The logo and controls are drawn only when drawText is set.
  if (drawText) {
    SM_DrawLogo(dc, SM_DialogUnitsToPixels(10, 204, 80, 22), pictures);
    DrawControls(dc, content);
  }
  DeleteObject(face);
}
