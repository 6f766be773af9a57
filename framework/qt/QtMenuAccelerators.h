// Automatic menu accelerators for Qt menus (see MenuAccelerators.h for which letter an item
// gets). Qt on Linux gives none of its own: an item without "&" in its caption could not be
// chosen from the keyboard, and a menu bar without one could not be opened with Alt.
//
// The given "&" lives only in the displayed text of each QAction. The caption the program set is
// kept beside it, in a dynamic property, and the rule is always applied to those captions, so
// that a caption the program changes later is lettered afresh and a caption read back through
// ProgramCaption is the program's own.
#pragma once

class QAction;
class QMenu;
class QMenuBar;
class QString;

// Letters the bar's items now and again whenever its items change, and does the same for each of
// its drop-down menus as below. Also makes F10 open the bar's first menu while the bar's window
// is active, as desktop programs do. (A lone Alt pressed and released already moves the keyboard
// to the bar: Qt's menu bar does that whenever the style asks for it, which Fusion and Windows
// do.)
void KeepAutomaticAccelerators(QMenuBar* bar);

// Letters the menu's items now and again each time it is about to show; its submenus too.
void KeepAutomaticAccelerators(QMenu* menu);

// The caption the program gave the action, without a letter given to it here. When the program
// has set a new text since the last lettering, that text.
QString ProgramCaption(const QAction* action);
