# Turns the configuration files into a C++ source holding the configuration as JSON text,
# with the build settings (service origin, update endpoints and key) filled in.
function(quorvale_app_config template permissions output)
  set(QUORVALE_UPDATE_ENDPOINTS_JSON "[]")
  foreach(endpoint IN LISTS QUORVALE_UPDATE_ENDPOINTS)
    string(JSON QUORVALE_UPDATE_ENDPOINTS_JSON SET "${QUORVALE_UPDATE_ENDPOINTS_JSON}" 999999 "\"${endpoint}\"")
  endforeach()
  # Text substitution rather than CMake's JSON editing, which would reorder object keys (the
  # policy's directives keep their written order).
  file(READ ${permissions} QUORVALE_PERMISSIONS_JSON)
  configure_file(${template} ${output}.json @ONLY)
  file(READ ${output}.json doc)
  string(JSON productName GET "${doc}" productName)  # fails the configure step on a broken file
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from the configuration files at build time. Do not edit.
#include \"shell/app_config.h\"

std::string_view shell::embedded_app_config_json() {
  static constexpr char kJson[] = R\"QUORVALE_CONFIG(@doc@)QUORVALE_CONFIG\";
  return {kJson, sizeof(kJson) - 1};
}
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template} ${permissions})
endfunction()
