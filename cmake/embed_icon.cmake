# Writes the icon's PNG files (ICONS, a list) into a C++ source (OUT) as byte arrays, for the
# windows to carry without anything installed. Run with cmake -P.
set(arrays "")
set(entries "")
set(index 0)
foreach(png IN LISTS ICONS)
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char kIcon${index}[] = {${bytes}};\n")
  string(APPEND entries "    {kIcon${index}, sizeof kIcon${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the application icon at build time. Do not edit.
#include \"shell/app_icon.h\"

namespace shell {
namespace {
${arrays}}  // namespace

std::span<const IconPng> embedded_icon_pngs() {
  static constexpr IconPng kPngs[] = {
${entries}  };
  return kPngs;
}

}  // namespace shell
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
