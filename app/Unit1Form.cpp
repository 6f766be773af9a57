// The main window's stored description: the one place that holds its position, size, captions,
// font, columns, panels and menus. Every backend builds the real window from it.
#include "Unit1.h"

const FormDescription& TForm1::StoredDescription() {
  static const FormDescription form{
      .name = "TForm1",
      .caption = "Vesperon",
      .left = 243,
      .top = 106,
      .clientWidth = 385,
      .clientHeight = 184,
      .fontFamily = "MS Sans Serif",
      .fontPointSize = 8,
      .icon = "vesperon.ico",
      .mainMenuName = "MainMenu1",
      .mainMenu =
          {{"Synchronizeit1",
            "Main menu",
            {{"Synchronizeit2", "&Synchronize it !", {}}, {"N2", "-", {}}, {"Exit2", "Exit", {}}}}},
      .popupMenus = {{"pop_task",
                      {{"Open1", "Open", {}},
                       {"Synchronize1", "Synchronize !", {}},
                       {"N1", "-", {}},
                       {"Exit1", "Exit", {}}}}},
      .listViews = {{"lv_serv", {0, 0, 385, 165}, {{"Server", 224}, {"IP", 128}}}},
      .statusBars = {{"stb_main", {0, 165, 385, 19}, {128, 224}}},
      .panels = {{"pan_prg", {100, 71, 185, 41}, "Synchronizing...", false, 2}},
  };
  return form;
}
