"""Code page 437, the PC's character set, as Unicode glyphs.

GLYPHS[b] is the glyph a PC text screen shows for byte b: 00h is blank,
01h-1Fh are the symbols (smileys, card suits, arrows, triangles), 7Fh is the
house, 80h-FFh the accented letters, box drawing and maths, FFh a
non-breaking space.

    glyph(b)         -> the one-character string for byte b
    to_text(data)    -> every byte as its glyph (screen contents, 00h-1Fh too)
    line_text(data)  -> how a caller's ANSI terminal reads the bytes: control
                        codes (00h-1Fh, 7Fh) stay control codes, the rest are
                        glyphs; feed this to a pyte stream
    to_bytes(text)   -> the CP437 bytes for a text of glyphs (plain ASCII as
                        itself); raises KeyError for a glyph CP437 lacks
    BYTE_OF          -> dict glyph -> byte
"""

_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_HIGH = ("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
         "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
         "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
         "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0")

GLYPHS = tuple(_LOW + "".join(chr(c) for c in range(0x20, 0x7F)) + "⌂" + _HIGH)
assert len(GLYPHS) == 256

BYTE_OF = {g: b for b, g in enumerate(GLYPHS)}
BYTE_OF[" "] = 0x20  # the blank of 00h reads back as a space


def glyph(b):
    return GLYPHS[b]


def to_text(data):
    return "".join(GLYPHS[b] for b in bytes(data))


def line_text(data):
    return "".join(chr(b) if b < 0x20 or b == 0x7F else GLYPHS[b] for b in bytes(data))


def to_bytes(text):
    return bytes(BYTE_OF[ch] for ch in text)
