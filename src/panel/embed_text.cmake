# Turns one text file (IN) into a generated C++ source (OUT) that defines the
# std::string_view NAME in the namespace NS with the file's bytes. Runs in script mode
# (cmake -P), so building needs nothing but CMake.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(from "${IN}" NAME)
file(WRITE "${OUT}" "// Generated from ${from}; do not edit.\n#include <string_view>\n\nnamespace ${NS} {\nnamespace {\nconst char bytes[] = {${bytes}};\n}  // namespace\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME}(bytes, sizeof bytes);\n}  // namespace ${NS}\n")
