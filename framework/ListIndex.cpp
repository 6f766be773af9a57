/*
 * Rejects negative positions and any at or past count, so count 0 rejects every index.
 */
#include "ListIndex.h"

#include "Exceptions.h"

#include <string>

std::size_t CheckedListIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return static_cast<std::size_t>(index);
}
