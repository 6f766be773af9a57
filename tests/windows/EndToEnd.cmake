# The real program on a desktop under wine.
