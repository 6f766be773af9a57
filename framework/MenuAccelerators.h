// Automatic menu accelerators: the letter a user types to choose an item of an open menu (or,
// with Alt, a menu of the bar). Captions mark it with "&" before the letter; "&&" is a literal
// ampersand. An item the program gave no letter gets one here, so that every item of a menu can
// be reached from the keyboard, as the window framework does on its home platform.
//
// Captions are UTF-8; only ASCII letters and digits are ever given, so a caption's other
// characters pass through untouched.
#pragma once

#include "Menus.h"  // kMenuSeparatorCaption: a separator line gets no letter and takes none

#include <optional>
#include <string>
#include <vector>

// The accelerator a caption marks with "&", as written (not folded to one case), or nothing
// when it marks none. Only the first mark counts, as in the framework.
std::optional<char> MarkedAccelerator(const std::string& caption);

// The captions of one menu, in order, as they are to be shown. An item that marks a letter
// keeps it, and that letter is taken. Every other item gets the first free letter among the
// first letters of its words, in order, then among the caption's other letters, in order;
// letters are compared without regard to case. An item for which none is free is left as it is.
std::vector<std::string> WithAutomaticAccelerators(const std::vector<std::string>& captions);
