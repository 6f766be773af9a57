// The positional check that menus and status bars share: a position given by a caller, checked
// against the entries there are.
#pragma once

#include <cstddef>

// The position as an index into `count` entries; EListError "List index out of bounds (N)" for
// one that does not exist.
std::size_t CheckedListIndex(int index, int count);
