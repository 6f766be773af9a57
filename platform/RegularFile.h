// Reading a whole file that is a regular file.
#pragma once

#include <string>

struct FileContents {
  std::string bytes;
  int error = 0;  // the platform's error code when the file was not read, else 0
};

// The whole of a regular file, or of a link to one, as bytes. Anything else fails at once: a
// folder as the platform says of it, a FIFO, a device or a socket's file as "not supported" (a
// device such as /dev/zero would be read without end, a FIFO at a writer's pace, and opening it
// could wait for one), and a file that cannot be opened with the error of its opening.
FileContents ReadRegularFile(const std::string& path);
