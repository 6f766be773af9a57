// The stored layout at the screen's DPI. A form's description is in pixels at 96 dpi, as the
// original framework stores a form (PixelsPerInch 96); at creation every size in it is scaled by
// the screen's DPI / 96 with MulDiv, which rounds to the nearest pixel. A control's edges are
// scaled and its size is what lies between them, so that controls that meet at 96 dpi meet at
// every DPI; the form's own corner on the screen stays where it is stored.
#include "Win32Native.h"

int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kStoredDpi;
}

namespace {

void ScaleBounds(Bounds& b, int dpi) {
  const int left = ::MulDiv(b.left, dpi, kStoredDpi);
  const int top = ::MulDiv(b.top, dpi, kStoredDpi);
  b.width = ::MulDiv(b.left + b.width, dpi, kStoredDpi) - left;
  b.height = ::MulDiv(b.top + b.height, dpi, kStoredDpi) - top;
  b.left = left;
  b.top = top;
}

}  // namespace

FormDescription ScaledDescription(FormDescription d, int dpi) {
  if (dpi == kStoredDpi) return d;
  d.clientWidth = ::MulDiv(d.clientWidth, dpi, kStoredDpi);
  d.clientHeight = ::MulDiv(d.clientHeight, dpi, kStoredDpi);
  for (auto& view : d.listViews) {
    ScaleBounds(view.bounds, dpi);
    for (auto& column : view.columns) column.width = ::MulDiv(column.width, dpi, kStoredDpi);
  }
  for (auto& bar : d.statusBars) {
    ScaleBounds(bar.bounds, dpi);
    for (int& width : bar.panelWidths) width = ::MulDiv(width, dpi, kStoredDpi);
  }
  for (auto& panel : d.panels) ScaleBounds(panel.bounds, dpi);
  return d;
}

// The font's height at 96 dpi, in pixels (a point is 1/72 inch), scaled as the rest.
int FontHeight(int points, int dpi) {
  return -::MulDiv(::MulDiv(points, kStoredDpi, 72), dpi, kStoredDpi);
}
