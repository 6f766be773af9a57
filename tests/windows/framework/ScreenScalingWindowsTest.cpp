// The stored layout at the screen's DPI: the description's sizes scaled by DPI / 96 as a table,
// and the real window at the DPI of this run. The harness runs this program at 96 dpi with every
// test and once more at 144 (the prefix's LogPixels, run-under-wine.sh) with these alone, naming
// the DPI it set in VESPERON_EXPECTED_DPI; a run at a DPI with no row here fails.
#include "Win32GuiTestSupport.h"

#include "Win32Native.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace gui_testing {
namespace {

// The main window's layout at one DPI: what Unit1Form.cpp stores, at 96.
struct Layout {
  int dpi;
  int clientWidth, clientHeight;
  Bounds list;
  int columns[2];
  Bounds bar;
  int firstPanel;  // the last reaches the right edge
  Bounds panel;
  int fontHeight;
};

std::ostream& operator<<(std::ostream& os, const Layout& l) { return os << l.dpi << " dpi"; }

// MulDiv rounds halves away from zero: 385 x 1.5 = 577.5 is 578. Edges are scaled, sizes lie
// between them: the status bar's top is 165 x 1.5 = 247.5, 248, and its bottom 184 x 1.5, 276.
constexpr Layout kLayouts[] = {
    {96, 385, 184, {0, 0, 385, 165}, {224, 128}, {0, 165, 385, 19}, 128, {100, 71, 185, 41}, -11},
    {120, 481, 230, {0, 0, 481, 206}, {280, 160}, {0, 206, 481, 24}, 160, {125, 89, 231, 51}, -14},
    {144, 578, 276, {0, 0, 578, 248}, {336, 192}, {0, 248, 578, 28}, 192, {150, 107, 278, 61}, -17},
    {192, 770, 368, {0, 0, 770, 330}, {448, 256}, {0, 330, 770, 38}, 256, {200, 142, 370, 82}, -22},
};

const Layout* LayoutAt(int dpi) {
  for (const Layout& layout : kLayouts)
    if (layout.dpi == dpi) return &layout;
  return nullptr;
}

void ExpectBounds(const Bounds& seen, const Bounds& expected, const char* what) {
  EXPECT_EQ(seen.left, expected.left) << what;
  EXPECT_EQ(seen.top, expected.top) << what;
  EXPECT_EQ(seen.width, expected.width) << what;
  EXPECT_EQ(seen.height, expected.height) << what;
}

// ---- The description, scaled
// ---------------------------------------------------------------------

class ScaledDescriptionTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ScaledDescriptionTest, EverySizeIsScaledByTheDpiAndTheCornerIsNot) {
  const Layout& l = GetParam();
  const FormDescription& stored = ProgramFormDescription();
  const FormDescription d = ScaledDescription(stored, l.dpi);
  EXPECT_EQ(d.left, stored.left);
  EXPECT_EQ(d.top, stored.top);
  EXPECT_EQ(d.clientWidth, l.clientWidth);
  EXPECT_EQ(d.clientHeight, l.clientHeight);
  ASSERT_EQ(d.listViews.size(), 1u);
  ExpectBounds(d.listViews[0].bounds, l.list, "list view");
  ASSERT_EQ(d.listViews[0].columns.size(), 2u);
  EXPECT_EQ(d.listViews[0].columns[0].width, l.columns[0]);
  EXPECT_EQ(d.listViews[0].columns[1].width, l.columns[1]);
  EXPECT_EQ(d.listViews[0].columns[0].caption, "Server");
  ASSERT_EQ(d.statusBars.size(), 1u);
  ExpectBounds(d.statusBars[0].bounds, l.bar, "status bar");
  ASSERT_EQ(d.statusBars[0].panelWidths.size(), 2u);
  EXPECT_EQ(d.statusBars[0].panelWidths[0], l.firstPanel);
  EXPECT_EQ(d.statusBars[0].panelWidths[1], ::MulDiv(224, l.dpi, 96));
  ASSERT_EQ(d.panels.size(), 1u);
  ExpectBounds(d.panels[0].bounds, l.panel, "panel");
  EXPECT_EQ(d.panels[0].bevelWidth, 2) << "a bevel stays a line per pixel";
  EXPECT_EQ(FontHeight(stored.fontPointSize, l.dpi), l.fontHeight);
}

INSTANTIATE_TEST_SUITE_P(ScreenScaling, ScaledDescriptionTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::to_string(info.param.dpi); });

// ---- The window at this run's DPI
// ----------------------------------------------------------------

int ExpectedDpi() {
  const char* dpi = std::getenv("VESPERON_EXPECTED_DPI");
  return dpi != nullptr ? std::atoi(dpi) : 96;
}

Bounds ChildBounds(HWND child, HWND parent) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class ScreenScalingTest : public ::testing::Test {
protected:
  void SetUp() override {
    layout = LayoutAt(ExpectedDpi());
    ASSERT_NE(layout, nullptr) << "no layout for " << ExpectedDpi() << " dpi";
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, layout->dpi) << "the run's DPI is the screen's";
    form = std::make_unique<TForm>(ProgramFormDescription());
    form->Show();
  }
  const Layout* layout = nullptr;
  std::unique_ptr<TForm> form;
};

TEST_F(ScreenScalingTest, TheClientAreaIsScaledAndTheFrameStandsAtTheStoredCorner) {
  RECT frame, client;
  ASSERT_TRUE(::GetWindowRect(form->Handle(), &frame));
  ASSERT_TRUE(::GetClientRect(form->Handle(), &client));
  EXPECT_EQ(frame.left, 243);
  EXPECT_EQ(frame.top, 106);
  EXPECT_EQ(client.right, layout->clientWidth);
  EXPECT_EQ(client.bottom, layout->clientHeight);
}

TEST_F(ScreenScalingTest, TheListViewAndItsColumnsAreScaled) {
  HWND view = NativeView(*form->ListView("lv_serv"));
  ExpectBounds(ChildBounds(view, form->Handle()), layout->list, "list view");
  EXPECT_EQ(::SendMessageW(view, LVM_GETCOLUMNWIDTH, 0, 0), layout->columns[0]);
  EXPECT_EQ(::SendMessageW(view, LVM_GETCOLUMNWIDTH, 1, 0), layout->columns[1]);
}

TEST_F(ScreenScalingTest, TheStatusBarAndItsPanelsAreScaled) {
  HWND bar = NativeStatusBar(*form->StatusBar("stb_main"));
  ExpectBounds(ChildBounds(bar, form->Handle()), layout->bar, "status bar");
  int edges[4] = {};
  ASSERT_EQ(::SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], layout->firstPanel);
  EXPECT_EQ(edges[1], -1);
}

TEST_F(ScreenScalingTest, ThePanelIsScaled) {
  HWND panel = NativePanel(*form->Panel("pan_prg"));
  ExpectBounds(ChildBounds(panel, form->Handle()), layout->panel, "panel");
}

TEST_F(ScreenScalingTest, TheFontIsScaledByItsHeight) {
  HWND view = NativeView(*form->ListView("lv_serv"));
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(view, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW seen{};
  ASSERT_NE(::GetObjectW(font, sizeof seen, &seen), 0);
  EXPECT_EQ(seen.lfHeight, layout->fontHeight);
}

}  // namespace
}  // namespace gui_testing
