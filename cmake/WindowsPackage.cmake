# The Windows programs as a ZIP archive.
