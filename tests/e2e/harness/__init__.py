"""The end-to-end harness: a private desktop, servers on loopback, and the real program."""
