"""The game's own art and sound generator: every picture and clip under assets/ comes from here."""
