# cmake -DIN=<png> -DOUT=<c file> -P embed_png.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "const unsigned char quorvel_window_icon_png[] = {${bytes}};\n"
                    "const unsigned long quorvel_window_icon_png_size = ${size};\n")
